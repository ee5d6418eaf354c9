"use strict";
// Wiring only: the culture's symbols from the browser, the fields to the
// module's solve, its answer to the result field or to the report. Reading,
// solving and writing numbers all happen in the module.

document.getElementById("scriptsMissing").remove();

// The one-file page (rodtherm.html) holds the module and its glue inline;
// the served site has them as files beside it.
const inline = {
    wasm: document.getElementById("rodtherm-wasm"),
    glue: document.getElementById("rodtherm-glue"),
};
const ONE_FILE = inline.wasm !== null;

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
// As much of a field as a report quotes, in characters, as rodtherm-cli.
const QUOTED_CHARACTERS = 80;

// ---- Loading the module --------------------------------------------------

// A failure to load, with what to do about it, in the page's words.
class LoadError extends Error {}

const ONE_FILE_ADVICE = "Надёжнее всего взять страницу одним файлом rodtherm.html: он работает без сервера и без сети.";

function base64Bytes(text) {
    const binary = atob(text.replace(/\s+/g, ""));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
    return bytes;
}

async function moduleBytes() {
    if (ONE_FILE)
        return base64Bytes(inline.wasm.textContent);
    let response;
    try {
        response = await fetch("rodtherm.wasm", { credentials: "same-origin" });
    } catch (error) {
        if (window.location.protocol === "file:")
            throw new LoadError(
                "Эта страница открыта как файл (file://), а так браузер не даёт ей загрузить расчётный модуль "
                + "rodtherm.wasm. Откройте вместо неё файл rodtherm.html — он работает сам по себе, без сервера "
                + "и без сети, — или откройте эту папку через веб-сервер (make serve).");
        throw new LoadError(
            `Не удалось загрузить расчётный модуль rodtherm.wasm (${error.message}). Проверьте сеть и обновите `
            + `страницу (F5). ${ONE_FILE_ADVICE}`);
    }
    if (!response.ok)
        throw new LoadError(
            `Не удалось загрузить расчётный модуль rodtherm.wasm: сервер ответил «${response.status} `
            + `${response.statusText}». Проверьте, что файл rodtherm.wasm лежит рядом со страницей, и обновите её `
            + `(F5). ${ONE_FILE_ADVICE}`);
    try {
        return await response.arrayBuffer();
    } catch (error) {
        throw new LoadError(
            `Загрузка расчётного модуля rodtherm.wasm прервалась (${error.message}). Обновите страницу (F5).`);
    }
}

async function compiledModule() {
    if (typeof WebAssembly !== "object")
        throw new LoadError("Этот браузер не выполняет WebAssembly, а без него странице нечем считать. Откройте "
                            + "её в современном браузере (Chromium, Chrome, Edge, Firefox, Safari).");
    const bytes = await moduleBytes();
    try {
        return await WebAssembly.compile(bytes);
    } catch (error) {
        throw new LoadError(
            `Расчётный модуль ${ONE_FILE ? "в этом файле" : "rodtherm.wasm"} повреждён и не запускается `
            + `(${error.message}). ${ONE_FILE ? "Скачайте или сохраните rodtherm.html заново" : "Скопируйте файлы страницы заново"} `
            + "и обновите страницу (F5).");
    }
}

// The glue's instance over a module compiled beforehand.
function instantiate(compiled) {
    return new Promise((resolve, reject) => {
        createRodtherm({
            instantiateWasm(imports, receive) {
                WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled))
                    .catch(reject);
                return {};
            },
        }).then(resolve, reject);
    });
}

async function loadModule() {
    if (typeof createRodtherm !== "function")
        throw new LoadError(
            "Не загрузился файл rodtherm.js — связка страницы с расчётным модулем (его могли задержать "
            + "антивирус, блокировщик или прокси). Проверьте, что файл лежит рядом со страницей, и обновите её "
            + `(F5). ${ONE_FILE_ADVICE}`);
    const compiled = await compiledModule();
    try {
        return { compiled, module: await instantiate(compiled) };
    } catch (error) {
        throw new LoadError(
            `Расчётный модуль не подходит к этой странице или не запустился (${error.message}). Возьмите файлы `
            + `страницы из одной сборки и обновите её (F5). ${ONE_FILE_ADVICE}`);
    }
}

// ---- The form ------------------------------------------------------------

// The field's text as a report quotes it: at most QUOTED_CHARACTERS
// characters, control characters escaped, so that one report is one line
// however long or strange the paste.
function quoted(module, text) {
    let end = 0;
    let characters = 0;
    while (end < text.length && characters < QUOTED_CHARACTERS) {
        end += text.codePointAt(end) > 0xffff ? 2 : 1;
        ++characters;
    }
    const shown = module.escapeControls(text.slice(0, end));
    if (end === text.length)
        return `«${shown}»`;
    let total = characters;
    for (let i = end; i < text.length; ++i) {
        const unit = text.charCodeAt(i);
        if (unit < 0xdc00 || unit > 0xdfff)
            ++total;
    }
    return `«${shown}…» (всего знаков: ${total.toLocaleString("ru-RU")})`;
}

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
            : `Введено: ${quoted(module, badField.value)}\n${answer.message}`;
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
}

// ---- Start ---------------------------------------------------------------

const lang = chosenLanguage();
const symbols = cultureSymbols(lang);
document.getElementById("MyForm").dataset.lang = lang;
loadModule().then(
    ({ module }) => {
        startForm(module, symbols);
        window.rodtherm = { module, symbols };
        performance.mark("rodtherm-ready");
        document.documentElement.dataset.ready = "";
    },
    (error) => {
        document.getElementById("status").textContent = error instanceof LoadError
            ? error.message
            : `Не удалось запустить страницу: ${error}. Обновите страницу (F5). ${ONE_FILE_ADVICE}`;
        document.documentElement.dataset.failed = "";
    },
);

if ("serviceWorker" in navigator && !ONE_FILE && window.location.protocol !== "file:")
    navigator.serviceWorker.register("sw.js").catch(() => {
        // Without it the page still works, only not offline.
    });
