// Table cells as spreadsheets receive them: each cell its text, read back
// from the CSV by a real CSV reader (Python's csv module).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createMarkdown } from '../src/markdown.js';
import { toCsv, toTsv, toMarkdown } from '../src/tables.js';
import { latexToText } from '../src/latextext.js';

const md = createMarkdown((tex) => `<span class="math">${tex}</span>`, (kind, text) => text);

function tablesOf(text) {
    const page = { expressions: [], tables: [], chemistry: [], invalid: false };
    md.render(text, { page });
    return page.tables;
}

function readCsv(csv) {
    const script = 'import csv, io, json, sys\n'
        + 'rows = list(csv.reader(io.StringIO(sys.stdin.read(), newline="")))\n'
        + 'print(json.dumps(rows))\n';
    const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
    const run = spawnSync(python, ['-c', script], { input: csv, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
}

function checkCells(table, expected) {
    assert.deepEqual(readCsv(toCsv(table)), expected);
    const tsv = toTsv(table).split('\n').map((line) => line.split('\t'));
    assert.deepEqual(tsv, expected.map((row) => row.map((cell) => cell.replace(/[\t\n]+/g, ' '))));
}

const MARKDOWN_CELLS = [
    ['a, b', '| a, b |'],
    ['say "hi"', '| say "hi" |'],
    ['tab\there', '| tab\there |'],
    ['bold and code', '| **bold** and `code` |'],
    ['link', '| [link](http://host.example/) |'],
    ['& * _', '| &amp; \\* \\_ |'],
    ['$|x|$', '| $|x|$ |'],
    ['$\\{a,b\\}$', '| $\\{a,b\\}$ |'],
    ['\\(|y|\\)', '| \\(|y|\\) |'],
    ['café', '| café |'],
    ['東京 и Москва', '| 東京 и Москва |'],
    ['', '|  |'],
    ['line\nbreak', '| line<br>break |'],
    ['a | b', '| a \\| b |'],
];

test('Markdown table cells are their text', () => {
    const header = '| ' + MARKDOWN_CELLS.map((_c, i) => `h${i}`).join(' | ') + ' |';
    const rule = '|' + MARKDOWN_CELLS.map(() => '---').join('|') + '|';
    const row = MARKDOWN_CELLS.map(([, source]) => source.replace(/^\| | \|$/g, '').replace(/^\|\s+\|$/, '')).join(' | ');
    const tables = tablesOf(`${header}\n${rule}\n| ${row} |\n`);
    assert.equal(tables.length, 1);
    const expected = [MARKDOWN_CELLS.map((_c, i) => `h${i}`), MARKDOWN_CELLS.map(([text]) => text)];
    checkCells(tables[0], expected);
    assert.equal(toMarkdown(tables[0]).split('\n')[2].split(/(?<!\\)\|/).length, MARKDOWN_CELLS.length + 2);
});

test('a bar inside mathematics does not split a Markdown cell, elsewhere it still does', () => {
    const tables = tablesOf('| a | b |\n|---|---|\n| $|x|+|y|$ | $a$ \\| c |\n\nText $|z|$ | after\n');
    assert.equal(tables.length, 1);
    assert.deepEqual(tables[0].rows.map((r) => r.map((c) => c.text)), [['a', 'b'], ['$|x|+|y|$', '$a$ | c']]);
});

const LATEX_CELLS = [
    ['a, b', 'a, b'],
    ['“quoted”', "``quoted''"],
    ['café', "caf\\'e"],
    ['café', "caf\\'{e}"],
    ['ñ', '\\~n'],
    ['ç Ü ß', '\\c{c} \\"U \\ss{}'],
    ['\\', '\\textbackslash'],
    ['two\nlines', '\\makecell{two\\\\lines}'],
    ['first\nsecond', 'first\\newline second'],
    ['$\\{a,b\\}$', '$\\{a,b\\}$'],
    ['\\(a \\& b\\)', '\\(a \\& b\\)'],
    ['50% & more', '50\\% \\& more'],
    ['bold italic', '\\textbf{bold} \\emph{italic}'],
    ['red', '\\textcolor{red}{red}'],
    ['', ''],
    ['東京', '東京'],
    ['1–2 — x', '1--2 --- x'],
    ['a b', 'a~b % a comment\n'],
    ['say "hi", ok', 'say "hi", ok'],
];

test('LaTeX table cells are their text', () => {
    const body = LATEX_CELLS.map(([, source]) => source).join(' & ');
    const columns = 'l'.repeat(LATEX_CELLS.length);
    const tables = tablesOf(`\\begin{tabular}{${columns}}\n\\hline\n${body} \\\\\n\\hline\n\\end{tabular}\n`);
    assert.equal(tables.length, 1);
    checkCells(tables[0], [LATEX_CELLS.map(([text]) => text)]);
});

test('LaTeX text commands become characters', () => {
    const cases = [
        ["\\'a\\`e\\^i\\\"o\\~n\\=u\\.z\\u g\\v c\\H o\\r a\\k e", 'áèîöñūżğčőåę'],
        ["\\'{\\i}", 'í'],
        ['\\textbf{\\textit{x}}', 'x'],
        ['{\\bfseries bold} text', 'bold text'],
        ['\\verb|a\\b|', 'a\\b'],
        ['\\href{http://x.example}{site}', 'site'],
        ['\\label{t} kept', 'kept'],
        ['x\\\\[2pt]y', 'x\ny'],
        ['\\LaTeX{} and \\TeX', 'LaTeX and TeX'],
        ['5\\,kg', '5 kg'],
        ['\\unknown{word}', 'word'],
        ['para one\n\npara two', 'para one\npara two'],
        ['$x$ and \\begin{math}y\\end{math}', '$x$ and \\begin{math}y\\end{math}'],
    ];
    for (const [source, text] of cases) assert.equal(latexToText(source), text, source);
});
