// How long a render and its formats take, on the shapes that matter:
//   node bench/render.bench.mjs        (or: npm run bench)
// Each case runs at its size and at twice and four times its size where
// that makes sense, so that growth faster than linear shows. Targets: a
// typical formula and a 5 x 5 table of formulas under 20 ms including the
// formats; every other case under 1 s. Exits non-zero when one is missed.
// The load average is printed before and after: other work on the machine
// only ever adds time.
import { performance } from 'node:perf_hooks';
import { loadavg } from 'node:os';
import { createRenderer } from '../src/page.js';
import { normalizeOptions } from '../src/formats.js';
import { scanMath } from '../src/delimiters.js';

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

function typical() {
    return '$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$';
}

function table(n) {
    const rows = [];
    for (let r = 0; r < n; ++r) {
        const cells = [];
        for (let c = 0; c < n; ++c) cells.push(`$a_{${r}${c}} = \\frac{${r}}{${c + 1}}$`);
        rows.push(cells.join(' & ') + ' \\\\');
    }
    return `\\begin{tabular}{${'c'.repeat(n)}}\n\\hline\n${rows.join('\n')}\n\\hline\n\\end{tabular}`;
}

function formula(size) {
    let tex = '';
    for (let i = 0; tex.length < size; ++i) tex += `x_{${i}}^{2} + \\frac{a_{${i}}}{b+${i}} - `;
    return `$$${tex}1$$`;
}

function unclosed(size) {
    return '\\( x '.repeat(Math.ceil(size / 5)).slice(0, size);
}

function unclosedEnvironments(size) {
    return 'text \\begin{align} a &= b '.repeat(Math.ceil(size / 30)).slice(0, size);
}

// Nesting by depth: each case's last depth is the deepest that an
// expression within the bound (8,000 characters) reaches and that MathJax
// converts (deeper, it runs out of stack and the render shows the source).
const nestings = {
    fractions: (d) => '\\frac{1}{'.repeat(d) + 'x' + '}'.repeat(d),
    'left-right': (d) => '\\left( '.repeat(d) + 'x' + ' \\right)'.repeat(d),
    superscripts: (d) => '{x^'.repeat(d) + 'y' + '}'.repeat(d),
    roots: (d) => '\\sqrt{'.repeat(d) + 'x' + '}'.repeat(d),
    braces: (d) => '{'.repeat(d) + 'x' + '}'.repeat(d),
    matrices: (d) => '\\begin{pmatrix}'.repeat(d) + 'x' + '\\end{pmatrix}'.repeat(d),
};

function nested(kind) {
    return (depth) => `$$${nestings[kind](depth)}$$`;
}

function inline(count) {
    const parts = [];
    for (let i = 0; i < count; ++i) parts.push(`where $x_{${i}} = ${i}$`);
    return parts.join(' ');
}

const cases = [
    { name: 'typical formula', make: typical, sizes: [1], target: 20, runs: 30 },
    { name: '5x5 table, a formula per cell', make: () => table(5), sizes: [1], target: 20, runs: 30 },
    { name: 'display formula (bytes)', make: formula, sizes: [1200, 2400, 4800, 7900, 10000, 20000], target: 1000, runs: 5 },
    { name: 'unclosed \\( (bytes)', make: unclosed, sizes: [250000, 500000, 1000000], target: 1000, runs: 3 },
    { name: 'inline formulas', make: inline, sizes: [2500, 5000, 10000], target: 1000, runs: 3 },
    { name: 'nested \\frac (depth)', make: nested('fractions'), sizes: [95, 190, 380], target: 1000, runs: 3 },
    { name: 'nested \\left( \\right) (depth)', make: nested('left-right'), sizes: [100, 200, 400], target: 1000, runs: 3 },
    { name: 'nested superscripts (depth)', make: nested('superscripts'), sizes: [50, 100, 200], target: 1000, runs: 3 },
    { name: 'nested \\sqrt (depth)', make: nested('roots'), sizes: [100, 200, 400], target: 1000, runs: 3 },
    { name: 'nested braces (depth)', make: nested('braces'), sizes: [100, 200, 400], target: 1000, runs: 3 },
    { name: 'nested pmatrix (depth)', make: nested('matrices'), sizes: [25, 50, 100], target: 1000, runs: 3 },
];

// Warm up the engines first: the first conversion loads fonts and tables.
for (let i = 0; i < 200; ++i) once(`$$x_${i} + \\frac{a}{b}$$ and | a | b |\n|---|---|\n| $y$ | 1 |`);

let missed = false;
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
console.log(`load average ${load()}`);
console.log('case'.padEnd(38), 'size'.padStart(8), 'render'.padStart(9), 'formats'.padStart(9), 'total'.padStart(9), '  result');
for (const c of cases) {
    let previous = null;
    for (const size of c.sizes) {
        const r = measure(c.make(size), c.runs, c.renderer);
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
