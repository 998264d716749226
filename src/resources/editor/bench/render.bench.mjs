// How long a render and its formats take, on the shapes that matter
// (bench/cases.js; the same inputs run in the program's web engine in
// bench/bench_editorpage.cpp):
//   node bench/render.bench.mjs        (or: npm run bench)
// Each case runs at its size and at twice and four times its size where
// that makes sense, so that growth faster than linear shows. Targets: a
// typical formula and a 5 x 5 table of formulas under 20 ms including the
// formats, a 5 x 5 table of numbers under 10 ms; every other case under 1 s. Exits non-zero when one is missed.
// The load average is printed before and after: other work on the machine
// only ever adds time.
import { performance } from 'node:perf_hooks';
import { loadavg } from 'node:os';
import { createRenderer } from '../src/page.js';
import { normalizeOptions } from '../src/formats.js';
import { scanMath } from '../src/delimiters.js';
import './cases.js';

const renderer = createRenderer();
const options = normalizeOptions({
    include_mathml_word: true, include_mathml: true, include_asciimath: true, include_svg: true,
    include_table_html: true, include_tsv: true, include_csv: true, include_smiles: true,
});

// Renders as the page meets a result for the first time: nothing is
// remembered from earlier renders.
function once(text, r = renderer) {
    r.forget();
    const start = performance.now();
    const page = r.render(text);
    const rendered = performance.now();
    JSON.stringify(r.formats(page, options, null));
    const done = performance.now();
    return { render: rendered - start, formats: done - rendered, total: done - start, page };
}

// The best of a few runs (other work on the machine only ever adds time).
function measure(text, runs, r0) {
    // One run first, so that the engines have met the shape before timing.
    once(text, r0);
    let best = null;
    for (let i = 0; i < runs; ++i) {
        const r = once(text, r0);
        if (!best || r.total < best.total) best = r;
    }
    return best;
}

const cases = globalThis.renderBenchCases;

// Warm up the engines first: the first conversion loads fonts and tables.
for (let i = 0; i < 200; ++i) once(globalThis.renderBenchWarmUp(i));

let missed = false;
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
console.log(`load average ${load()}`);
console.log('case'.padEnd(38), 'size'.padStart(8), 'render'.padStart(9), 'formats'.padStart(9), 'total'.padStart(9), '  result');
for (const c of cases) {
    let previous = null;
    for (const size of c.sizes) {
        const r = measure(c.make(size, 0), c.runs, c.renderer);
        const state = r.page.tooLarge ? 'shown as source (past the bound)' : r.page.invalid ? 'invalid' : 'typeset';
        const growth = previous ? `  x${(r.total / previous.total).toFixed(1)} for x${(size / previous.size).toFixed(0)}` : '';
        const ok = r.total <= c.target;
        if (!ok) missed = true;
        console.log(c.name.padEnd(38), String(size).padStart(8), `${r.render.toFixed(1)} ms`.padStart(9),
            `${r.formats.toFixed(1)} ms`.padStart(9), `${r.total.toFixed(1)} ms`.padStart(9),
            `  ${state}${growth}${ok ? '' : `  MISSED (${c.target} ms)`}`);
        previous = { total: r.total, size };
    }
}

function unclosed(size) {
    return '\\( x '.repeat(Math.ceil(size / 5)).slice(0, size);
}

function unclosedEnvironments(size) {
    return 'text \\begin{align} a &= b '.repeat(Math.ceil(size / 30)).slice(0, size);
}

// Finding delimiters and environments on its own, past the bounds: every
// place where mathematics could open is tried, as the Markdown reader does.
function scanAll(text) {
    let found = 0;
    for (let i = text.indexOf('\\'); i >= 0; i = text.indexOf('\\', i + 1)) if (scanMath(text, i)) found++;
    for (let i = text.indexOf('$'); i >= 0; i = text.indexOf('$', i + 1)) if (scanMath(text, i)) found++;
    return found;
}

const scans = [
    { name: 'scan: unclosed \\( (bytes)', make: unclosed },
    { name: 'scan: unclosed align (bytes)', make: unclosedEnvironments },
    { name: 'scan: unclosed $ (bytes)', make: (size) => '$x '.repeat(Math.ceil(size / 3)).slice(0, size) },
];
for (const c of scans) {
    let previous = null;
    for (const size of [250000, 500000, 1000000]) {
        const text = c.make(size);
        let best = Infinity;
        for (let run = 0; run < 3; ++run) {
            const start = performance.now();
            scanAll(text + ' '.repeat(run));
            best = Math.min(best, performance.now() - start);
        }
        const growth = previous ? `  x${(best / previous.time).toFixed(1)} for x${(size / previous.size).toFixed(0)}` : '';
        const ok = best <= 1000;
        if (!ok) missed = true;
        console.log(c.name.padEnd(38), String(size).padStart(8), ''.padStart(9), ''.padStart(9),
            `${best.toFixed(1)} ms`.padStart(9), `  ${growth}${ok ? '' : '  MISSED (1000 ms)'}`);
        previous = { time: best, size };
    }
}
console.log(`load average ${load()}`);
process.exit(missed ? 1 : 0);
