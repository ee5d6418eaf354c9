"use strict";
// Wiring only: the culture's symbols from the browser, the fields to the
// module's solve, its answer to the result field or to the report, and a
// table file to the worker and back. Reading, solving and writing numbers,
// and the report's words, all come from the module.

document.getElementById("scriptsMissing").remove();

// The one-file page (rodtherm.html) holds the modules, their glue and the
// worker's script inline; the served site has them as files beside it.
const inline = {
    wasm: document.getElementById("rodtherm-wasm"),
    wasmNoSimd: document.getElementById("rodtherm-wasm-nosimd"),
    glue: document.getElementById("rodtherm-glue"),
    worker: document.getElementById("rodtherm-worker"),
};
const ONE_FILE = inline.wasm !== null;

// A module of one function, i32x4.splat of 0: valid exactly where the
// browser runs WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01,
                                   0x7b, 0x03, 0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x11,
                                   0x0b]);
// The batch kernel in SIMD lanes where the browser has them, else the
// module without SIMD; the two give the same bits.
const SIMD = typeof WebAssembly === "object" && WebAssembly.validate(SIMD_PROBE);
const MODULE_FILE = SIMD ? "rodtherm.wasm" : "rodtherm-nosimd.wasm";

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
    // The culture's own digits (٠ to ٩ under ar-EG), read beside 0-9.
    const single = new Intl.NumberFormat(lang, { useGrouping: false });
    const digits = Array.from({ length: 10 }, (_, d) => single.format(d)).join("");
    return {
        decimal: partOf(1.5, "decimal"),
        group: partOf(123456789012345, "group", { useGrouping: true }),
        plus: partOf(1, "plusSign", { signDisplay: "always" }),
        minus: partOf(-1, "minusSign"),
        nan: partOf(NaN, "nan"),
        infinity: partOf(Infinity, "infinity"),
        primaryGrouping: primary,
        secondaryGrouping: secondary,
        digits: digits === "0123456789" ? "" : digits,
    };
}

const SIGNIFICANT_DIGITS = 15;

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
        return base64Bytes((SIMD ? inline.wasm : inline.wasmNoSimd).textContent);
    let response;
    try {
        response = await fetch(MODULE_FILE, { credentials: "same-origin" });
    } catch (error) {
        if (window.location.protocol === "file:")
            throw new LoadError(
                "Эта страница открыта как файл (file://), а так браузер не даёт ей загрузить расчётный модуль "
                + `${MODULE_FILE}. Откройте вместо неё файл rodtherm.html — он работает сам по себе, без сервера `
                + "и без сети, — или откройте эту папку через веб-сервер (make serve).");
        throw new LoadError(
            `Не удалось загрузить расчётный модуль ${MODULE_FILE} (${error.message}). Проверьте сеть и обновите `
            + `страницу (F5). ${ONE_FILE_ADVICE}`);
    }
    if (!response.ok)
        throw new LoadError(
            `Не удалось загрузить расчётный модуль ${MODULE_FILE}: сервер ответил «${response.status} `
            + `${response.statusText}». Проверьте, что файл ${MODULE_FILE} лежит рядом со страницей, и обновите её `
            + `(F5). ${ONE_FILE_ADVICE}`);
    try {
        return await response.arrayBuffer();
    } catch (error) {
        throw new LoadError(
            `Загрузка расчётного модуля ${MODULE_FILE} прервалась (${error.message}). Обновите страницу (F5).`);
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
            `Расчётный модуль ${ONE_FILE ? "в этом файле" : MODULE_FILE} повреждён и не запускается `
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

function startForm(module, symbols) {
    const fields = ["textBox1", "textBox2", "textBox3"].map((id) => document.getElementById(id));
    const result = document.getElementById("textBox4");
    const button = document.getElementById("button1");
    const report = document.getElementById("errorReport");
    let badField = null;

    // Enter in a field submits the form, as in any web form (the window has
    // no default button; the page is a web form): the solve, never a request.
    document.getElementById("MyForm").addEventListener("submit", (event) => {
        event.preventDefault();
        const [q, R, Ts] = fields.map((field) => field.value);
        const answer = module.solve(q, R, Ts, symbols, SIGNIFICANT_DIGITS);
        if (answer.field < 0) {
            result.value = answer.text;
            return;
        }
        badField = fields[answer.field];
        const caption = badField.labels[0].textContent.replace(/\s+/g, " ").trim();
        document.getElementById("errorText").textContent = module.reportHeading(caption);
        document.getElementById("errorDetail").textContent = answer.details;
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
    // The first field, as autofocus asks, unless the reader is elsewhere
    // already; autofocus alone may come only with a later frame.
    if (document.activeElement === document.body || document.activeElement === null)
        fields[0].focus();
}

// ---- The table -----------------------------------------------------------

// cases.csv gives cases-T0.csv; a name without an extension gets .csv.
function resultName(name) {
    const dot = name.lastIndexOf(".");
    const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ".csv"];
    return `${stem}-T0${extension}`;
}

function newWorker() {
    if (!ONE_FILE)
        return { worker: new Worker("table_worker.js"), url: null };
    // A file:// page may start a worker only from a blob of its own text.
    const source = `${inline.glue.textContent}\n${inline.worker.textContent}`;
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    return { worker: new Worker(url), url };
}

function startTable(compiled, lang, symbols) {
    const input = document.getElementById("tableFile");
    const drop = document.getElementById("tableDrop");
    const work = document.getElementById("tableWork");
    const progress = document.getElementById("tableProgress");
    const progressLabel = document.getElementById("tableProgressLabel");
    const cancel = document.getElementById("tableCancel");
    const summary = document.getElementById("tableSummary");
    const resultLine = document.getElementById("tableResult");
    const download = document.getElementById("tableDownload");
    const reports = document.getElementById("tableReports");
    const delimiter = document.getElementById("tableDelimiter");
    const number = new Intl.NumberFormat(lang);
    const seconds = new Intl.NumberFormat(lang, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    const percent = new Intl.NumberFormat(lang, { style: "percent" });
    let running = null; // { worker, url }

    const stop = () => {
        if (!running)
            return;
        running.worker.terminate();
        if (running.url)
            URL.revokeObjectURL(running.url);
        running = null;
        work.hidden = true;
        input.disabled = false;
        delimiter.disabled = false;
    };

    const start = (file) => {
        if (running || !file)
            return;
        if (download.href)
            URL.revokeObjectURL(download.href);
        download.removeAttribute("href");
        resultLine.hidden = true;
        reports.hidden = true;
        reports.textContent = "";
        summary.textContent = `Считается «${file.name}»…`;
        progress.value = 0;
        progressLabel.textContent = percent.format(0);
        work.hidden = false;
        input.disabled = true;
        delimiter.disabled = true;
        const began = performance.now();
        try {
            running = newWorker();
        } catch (error) {
            work.hidden = true;
            input.disabled = false;
            summary.textContent = `Браузер не дал странице запустить расчёт таблицы (${error.message}). `
                + "Откройте страницу в другом браузере или одним файлом rodtherm.html.";
            return;
        }
        const { worker } = running;
        worker.onmessage = ({ data }) => {
            if (!running || running.worker !== worker)
                return;
            if (data.type === "progress") {
                const share = file.size > 0 ? data.done / file.size : 1;
                progress.value = share;
                progressLabel.textContent = percent.format(Math.floor(share * 100) / 100);
                return;
            }
            stop();
            if (data.type === "failed") {
                summary.textContent = `Не удалось обработать «${file.name}»: ${data.message}`;
                return;
            }
            const name = resultName(file.name);
            const time = seconds.format((performance.now() - began) / 1000);
            summary.textContent = `Готово: строк ${number.format(data.rows)}, из них с ошибками `
                + `${number.format(data.badRows)}; ${time} с.`;
            download.href = URL.createObjectURL(data.blob);
            download.download = name;
            download.textContent = `Скачать ${name}`;
            resultLine.hidden = false;
            if (data.reports) {
                const shown = data.reportLines < data.badRows
                    ? `Первые ${number.format(data.reportLines)} строк с ошибками:\n` : "Строки с ошибками:\n";
                reports.textContent = shown + data.reports;
                reports.hidden = false;
            }
            window.rodtherm.lastTable = { name, rows: data.rows, badRows: data.badRows,
                                          milliseconds: performance.now() - began };
        };
        worker.onerror = (event) => {
            event.preventDefault();
            stop();
            summary.textContent = `Не удалось обработать «${file.name}»: ${event.message || "ошибка в обработчике"}`;
        };
        // The reports in the page's language: Russian under ru, else English as rodtherm-cli's.
        worker.postMessage({ compiled, file, symbols, delimiter: delimiter.value, russian: lang.startsWith("ru") });
    };

    input.addEventListener("change", () => {
        start(input.files[0]);
        input.value = "";
    });
    cancel.addEventListener("click", () => {
        if (!running)
            return;
        stop();
        summary.textContent = "Отменено.";
    });
    // A file dropped anywhere on the page is the table, not a page to open.
    window.addEventListener("dragover", (event) => {
        event.preventDefault();
        event.dataTransfer.dropEffect = running ? "none" : "copy";
        drop.classList.add("dragging");
    });
    window.addEventListener("dragleave", (event) => {
        if (!event.relatedTarget)
            drop.classList.remove("dragging");
    });
    window.addEventListener("drop", (event) => {
        event.preventDefault();
        drop.classList.remove("dragging");
        if (event.dataTransfer.files.length > 0)
            start(event.dataTransfer.files[0]);
    });
    input.disabled = false;
}

// ---- Start ---------------------------------------------------------------

const lang = chosenLanguage();
const symbols = cultureSymbols(lang);
document.getElementById("MyForm").dataset.lang = lang;
loadModule().then(
    ({ compiled, module }) => {
        startForm(module, symbols);
        startTable(compiled, lang, symbols);
        window.rodtherm = { module, symbols, simd: SIMD };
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
