"use strict";
// Wiring only: the culture's symbols from the browser, the fields to the
// module's solve, its answer to the result field or to the report. Reading,
// solving and writing numbers all happen in the module.

// ?lang=ru-RU, else the browser's language; tags Intl does not accept fall
// through to the next.
function chosenLanguage() {
    const asked = new URLSearchParams(window.location.search).get("lang");
    for (const tag of [asked, navigator.language]) {
        if (!tag)
            continue;
        try {
            return Intl.getCanonicalLocales(tag)[0];
        } catch (notATag) {
            // try the next
        }
    }
    return new Intl.NumberFormat().resolvedOptions().locale;
}

// The texts the culture writes numbers with, and the sizes of its digit
// groups, as the module wants them.
function cultureSymbols(lang) {
    const partsOf = (value, options) => new Intl.NumberFormat(lang, options).formatToParts(value);
    const partOf = (value, type, options) => {
        const part = partsOf(value, options).find((p) => p.type === type);
        return part ? part.value : "";
    };
    // Groups of a long integer, right to left: the one next to the decimal
    // separator and the one before it (0 where it is the same size).
    const groups = partsOf(123456789012345, { useGrouping: true })
        .filter((p) => p.type === "integer")
        .map((p) => p.value.length)
        .reverse();
    const primary = groups.length > 1 ? groups[0] : 0;
    const secondary = groups.length > 2 && groups[1] !== primary ? groups[1] : 0;
    return {
        decimal: partOf(1.5, "decimal"),
        group: partOf(123456789012345, "group", { useGrouping: true }),
        plus: partOf(1, "plusSign", { signDisplay: "always" }),
        minus: partOf(-1, "minusSign"),
        nan: partOf(NaN, "nan"),
        infinity: partOf(Infinity, "infinity"),
        primaryGrouping: primary,
        secondaryGrouping: secondary,
    };
}

const SIGNIFICANT_DIGITS = 15;

function startForm(module, symbols) {
    const fields = ["textBox1", "textBox2", "textBox3"].map((id) => document.getElementById(id));
    const result = document.getElementById("textBox4");
    const button = document.getElementById("button1");
    const report = document.getElementById("errorReport");
    let badField = null;

    button.addEventListener("click", () => {
        const [q, R, Ts] = fields.map((field) => field.value);
        const answer = module.solve(q, R, Ts, symbols, SIGNIFICANT_DIGITS);
        if (answer.field < 0) {
            result.value = answer.text;
            return;
        }
        badField = fields[answer.field];
        const caption = badField.labels[0].textContent.replace(/\s+/g, " ").trim();
        document.getElementById("errorText").textContent = `Не удалось прочитать поле «${caption}».`;
        // An empty field is said to be empty; quoting «» would tell nothing.
        document.getElementById("errorDetail").textContent = answer.fieldEmpty
            ? answer.message
            : `Введено: «${badField.value}»\n${answer.message}`;
        report.showModal();
    });
    // «Продолжить», Enter or Escape: back to the field, its text selected.
    report.addEventListener("close", () => {
        if (!badField)
            return;
        badField.focus();
        badField.select();
        badField = null;
    });

    button.disabled = false;
    window.rodtherm = { module, symbols };
    performance.mark("rodtherm-ready");
    document.documentElement.dataset.ready = "";
}

const lang = chosenLanguage();
const symbols = cultureSymbols(lang);
document.getElementById("MyForm").dataset.lang = lang;
createRodtherm().then(
    (module) => startForm(module, symbols),
    (error) => {
        document.getElementById("status").textContent = `Не удалось загрузить расчётный модуль: ${error}`;
    },
);

if ("serviceWorker" in navigator)
    navigator.serviceWorker.register("sw.js").catch(() => {
        // Without it the page still works, only not offline.
    });
