"use strict";
// A CSV file through the module's table rules, off the page's thread: the
// file is read in the chunks its stream gives, each chunk's finished rows
// go straight out, and the result is kept as a Blob of parts, so that the
// memory used does not grow with the file. Nothing is sent anywhere.

// The one-file page puts the glue in front of this script.
if (typeof createRodtherm === "undefined")
    importScripts("rodtherm.js");

// Bytes handed to the module at a time: a browser may read a file in chunks
// of megabytes, and a worker stops (Cancel) only between two calls.
const PIECE_BYTES = 64 << 10;
// Bytes of output held before they become a part of the result.
const PART_BYTES = 4 << 20;
// Lines of reports kept to show; every bad row is still counted.
const REPORT_LINES = 1000;
const PROGRESS_MILLISECONDS = 100;
// A worker that never returns to its event loop learns of terminate() only
// when the browser's grace period ends (seconds): it returns this often.
const YIELD_MILLISECONDS = 50;

const wake = new MessageChannel();
function yieldToEvents() {
    return new Promise((resolve) => {
        wake.port1.onmessage = () => resolve();
        wake.port2.postMessage(null);
    });
}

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

class Result {
    constructor() {
        this.parts = [];
        this.pending = [];
        this.pendingBytes = 0;
    }

    // view lies in the module's memory: copied before the next call.
    add(view) {
        if (view.length === 0)
            return;
        this.pending.push(view.slice());
        this.pendingBytes += view.length;
        if (this.pendingBytes >= PART_BYTES)
            this.seal();
    }

    seal() {
        if (this.pending.length > 0)
            this.parts.push(new Blob(this.pending));
        this.pending = [];
        this.pendingBytes = 0;
    }

    blob() {
        this.seal();
        return new Blob(this.parts, { type: "text/csv" });
    }
}

class Reports {
    constructor() {
        this.decoder = new TextDecoder();
        this.text = "";
        this.lines = 0;
    }

    add(view) {
        if (view.length === 0 || this.lines >= REPORT_LINES)
            return;
        for (const line of this.decoder.decode(view).split("\n")) {
            if (line === "" || this.lines >= REPORT_LINES)
                continue;
            this.text += `${line}\n`;
            ++this.lines;
        }
    }
}

// A header that makes the table unreadable ends the work with its reason.
function refused(table) {
    const why = table.refusal();
    if (why)
        throw new Error(`таблица не читается по её заголовку: ${why}`);
}

// delimiter: one character, or "" for the one the file's first row shows;
// russian: the reports in Russian, else in English.
async function solveFile(compiled, file, symbols, delimiter, russian) {
    const module = await instantiate(compiled);
    const table = new module.Table(symbols, delimiter, russian);
    const result = new Result();
    const reports = new Reports();
    const reader = file.stream().getReader();
    let done = 0;
    let told = performance.now();
    let yielded = told;
    try {
        for (;;) {
            let chunk;
            try {
                chunk = await reader.read();
            } catch (error) {
                throw new Error(`файл не читается (${error.message}); возможно, его изменили или убрали`);
            }
            if (chunk.done)
                break;
            for (let at = 0; at < chunk.value.length; at += PIECE_BYTES) {
                const piece = chunk.value.subarray(at, at + PIECE_BYTES);
                table.input(piece.length).set(piece);
                result.add(table.feed());
                reports.add(table.reports());
                refused(table);
                done += piece.length;
                const now = performance.now();
                if (now - told >= PROGRESS_MILLISECONDS) {
                    told = now;
                    postMessage({ type: "progress", done });
                }
                if (now - yielded >= YIELD_MILLISECONDS) {
                    await yieldToEvents();
                    yielded = performance.now();
                }
            }
        }
        result.add(table.finish());
        reports.add(table.reports());
        refused(table);
        return { type: "done", blob: result.blob(), rows: table.rows(), badRows: table.badRows(),
                 reports: reports.text, reportLines: reports.lines };
    } finally {
        table.delete();
    }
}

self.onmessage = ({ data: { compiled, file, symbols, delimiter, russian } }) => {
    solveFile(compiled, file, symbols, delimiter ?? "", Boolean(russian)).then(
        (answer) => postMessage(answer),
        (error) => postMessage({ type: "failed", message: error instanceof Error ? error.message : String(error) }),
    );
};
