// Whole renders against what they gave before the page was made faster:
// every format byte for byte (SHA-256 of each, in order), and the page's
// HTML as it is now shown (the same drawings as before, in fewer elements;
// see shownsvg.js and shownsvg.test).
// test/expected/renders.json holds the digests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRenderer } from '../src/page.js';
import { normalizeOptions } from '../src/formats.js';
import '../bench/cases.js';

const ALL = normalizeOptions({
    include_mathml_word: true, include_mathml: true, include_asciimath: true, include_latex: true,
    include_svg: true, include_table_html: true, include_tsv: true, include_csv: true, include_smiles: true,
});

// The bench's 5 x 5 table of formulas (seed 7) first, then tables of text
// and mathematics, Markdown tables, formulas and text with formulas.
const INPUTS = [
    { name: '5x5 table of formulas', text: globalThis.renderBenchCases[1].make(1, 7) },
    { name: 'table with text, spans and accents', text: '\\begin{tabular}{|l|c|r|}\n\\hline\n\\multicolumn{2}{|c|}{\\textbf{Head} $x^2$} & na\\"ive \\\\\n\\hline\n\\multirow{2}{*}{$\\alpha + \\beta$} & $\\sqrt{2}$ & 3 \\% \\\\\n & $\\frac{a}{b}$ & \\emph{it} \\\\\n\\hline\n\\end{tabular}' },
    { name: 'Markdown table with mathematics', text: '| a | $|x|$ | c |\n|:--|:-:|--:|\n| $\\frac{1}{2}$ | **b** | `c` |\n| $y_1$ | 2 | \\(z\\) |' },
    { name: 'display formula', text: '$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$' },
    { name: 'text with inline formulas', text: 'Let $a_1 = 2$ and \\(b^2 \\leq c\\); then\n\n\\begin{align} x &= y \\\\ z &= w \\end{align}' },
    { name: 'formula with an error and a matrix', text: '$\\frac{a}$ and $$\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix} \\color{red}{x}$$' },
    { name: 'table in a table float', text: '\\begin{table}\n\\centering\n\\begin{tabular}{cc}\n$\\int_0^1 f$ & $\\sum_{i=1}^n i$ \\\\\n$\\mathbb{R}$ & text \\\\\n\\end{tabular}\n\\caption{A caption}\n\\end{table}' },
];

const EXPECTED = JSON.parse(readFileSync(new URL('./expected/renders.json', import.meta.url), 'utf8'));
const digest = (text) => createHash('sha256').update(text).digest('hex');

test('renders give the formats they gave before, byte for byte, and the HTML shown now', () => {
    assert.equal(INPUTS.length, EXPECTED.length);
    INPUTS.forEach((input, index) => {
        const expected = EXPECTED[index];
        assert.equal(input.name, expected.name);
        // A new renderer each time: nothing is remembered from another render.
        const renderer = createRenderer();
        const page = renderer.render(input.text);
        const formats = renderer.formats(page, ALL, null).formats.map((f) => [f.type, digest(f.value)]);
        assert.equal(page.invalid, expected.invalid, input.name);
        assert.deepEqual(formats, expected.formats, input.name);
        assert.equal(digest(page.html), expected.html, input.name);
        // Asked again, the remembered conversions give the same.
        const again = renderer.render(input.text);
        assert.equal(digest(again.html), expected.html, `${input.name}, again`);
        assert.deepEqual(renderer.formats(again, ALL, null).formats.map((f) => [f.type, digest(f.value)]),
            expected.formats, `${input.name}, again`);
    });
});
