// Inline expressions of plain numbers and words are written without MathJax
// and give exactly what MathJax gives: the SVG handed out (with the next
// number for its glyphs' ids, as MathJax's own), the drawing the page
// shows, the MathML texts and every format of a render; anything else is
// still converted by MathJax.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
    conversionCount, convertTex, convertTexWithMathJax, serializeMathml,
} from '../src/math.js';
import { cleanMathml } from '../src/mathml.js';
import { createRenderer } from '../src/page.js';
import { NUMBERS_AND_WORDS } from './renderinputs.mjs';

// [what the cell is, its TeX, whether it is plain]
const CELLS = [
    ['integer', '7', true],
    ['integer, long', '1234567890', true],
    ['zero', '0', true],
    ['decimal', '12.5', true],
    ['decimal, no whole part', '.5', true],
    ['decimal, point last', '12.', true],
    ['decimal, two points', '1.2.3', true],
    ['negative', '-12', true],
    ['negative decimal, spaced', '- 3.75', true],
    ['positive sign', '+5', true],
    ['thousands in braces', '1{,}234', true],
    ['thousands in braces, decimal', '12{,}345{,}678.90', true],
    ['negative thousands', '-1{,}000', true],
    ['thousands with a bare comma', '1,234', true],
    ['thousands with spaced commas', '1 , 234 ,567', true],
    ['numbers side by side', '12 34', true],
    ['spaces, tab and line break around', ' \t7\n ', true],
    ['word', '\\text{Oslo}', true],
    ['word of letters and digits', '\\text{A4b}', true],
    ['number and unit', '12\\text{kg}', true],
    ['word and number', '\\text{No}12', true],
    ['negative number and unit', '-3.5 \\text{m}', true],
    ['empty', '', false],
    ['spaces only', '   ', false],
    ['a letter', 'x', false],
    ['percent', '12\\%', false],
    ['words with a space', '\\text{New York}', false],
    ['word with an accent', '\\text{Z\u00fcrich}', false],
    ['bold word', '\\textbf{A}', false],
    ['braces of two digits', '1{,}23', false],
    ['sign not first', '12 - 3', false],
    ['two signs', '--5', false],
    ['sign before a word', '-\\text{kg}', false],
    ['sign alone', '-', false],
    ['comma first', ',5', false],
    ['comma last', '5,', false],
    ['comma after a word', '\\text{a},5', false],
    ['fraction', '\\frac{1}{2}', false],
    ['superscript', '10^{3}', false],
    ['grouped number', '{12}', false],
];

// The ids of the glyphs in an SVG, each with the number of its drawing.
const drawingNumbers = (svg) => new Set([...svg.matchAll(/id="MJX-(\d+)-/g)].map((m) => Number(m[1])));

test('plain expressions are written exactly as MathJax writes them, others by MathJax', () => {
    for (const [name, tex, plain] of CELLS) {
        const before = conversionCount();
        const written = convertTex(tex, false);
        assert.equal(conversionCount() - before, plain ? 0 : 1, `${name}: converted by MathJax`);
        const converted = convertTexWithMathJax(tex, false);
        if (!plain) continue;
        // The next drawing number, as MathJax would have taken it: the one
        // after it has the number after that.
        const [number] = drawingNumbers(written.svg);
        assert.deepEqual([...drawingNumbers(converted.svg)], [number + 1], name);
        assert.equal(written.svg, converted.svg.replace(/id="MJX-\d+-/g, `id="MJX-${number}-`)
            .replace(/href="#MJX-\d+-/g, `href="#MJX-${number}-`), `${name}: SVG`);
        assert.equal(written.shown, converted.shown, `${name}: drawing shown`);
        assert.equal(written.error, '', name);
        const mathml = serializeMathml(converted.root);
        assert.equal(written.mathml, mathml, `${name}: MathML`);
        assert.equal(written.cleanMathml, cleanMathml(mathml), `${name}: plain MathML`);
        // Its tree, made when asked for, is MathJax's.
        assert.equal(serializeMathml(written.root), mathml, `${name}: tree`);
    }
});

test('display expressions are all converted by MathJax', () => {
    const before = conversionCount();
    convertTex('12.5', true);
    assert.equal(conversionCount() - before, 1);
});

test('many numbers and words are written as MathJax writes them', () => {
    const words = 'AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz0123456789';
    const inputs = [];
    for (let i = 0; i < 400; ++i) {
        const value = ((i * 7919) % 100003) * 10 ** ((i % 7) - 3);
        inputs.push((i % 3 ? '' : '-') + value.toFixed(i % 4));
        inputs.push(String(Math.floor(value)).replace(/\B(?=(\d{3})+(?!\d))/g, i % 2 ? '{,}' : ','));
        let word = '';
        for (let k = 0; k <= i % 9; ++k) word += words[(i * 7 + k * 13) % words.length];
        inputs.push(`\\text{${word}}`, `${i % 100}\\text{${word}}`);
    }
    for (const tex of inputs) {
        const before = conversionCount();
        const written = convertTex(tex, false);
        assert.equal(conversionCount(), before, tex);
        const converted = convertTexWithMathJax(tex, false);
        const ids = (svg) => svg.replace(/MJX-\d+-/g, 'MJX-');
        assert.equal(ids(written.svg), ids(converted.svg), tex);
        assert.equal(written.shown, converted.shown, tex);
        assert.equal(written.mathml, serializeMathml(converted.root), tex);
    }
});

test('a table of numbers and words converts only its cell that is not plain', () => {
    const renderer = createRenderer();
    const before = conversionCount();
    const page = renderer.render(NUMBERS_AND_WORDS);
    // x^{2} in the table, x_{1} and the display formula after it.
    assert.equal(conversionCount() - before, 3);
    assert.equal(page.invalid, false);
    // Its formats and HTML, byte for byte as before: renders.test.mjs.
});

test('with a TeX comment after them, the cells are MathJax\'s and shown the same', () => {
    // As the web engine's test compares the pictures of the two.
    const renderer = createRenderer();
    const table = NUMBERS_AND_WORDS.slice(0, NUMBERS_AND_WORDS.indexOf('\n\nThen'));
    const before = conversionCount();
    const plain = renderer.render(table).html;
    assert.equal(conversionCount() - before, 1);
    const byMathJax = renderer.render(table.replace(/ \\\)/g, ' %\n\\)')).html;
    assert.equal(conversionCount() - before, 1 + 12);
    assert.equal(byMathJax, plain);
});
