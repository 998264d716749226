// Converters of the result editor page, on tables of expressions and tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texToMathml, texToSvg } from '../src/math.js';
import { mathmlToAsciiMath } from '../src/asciimath.js';
import { mathmlForWord, cleanMathml } from '../src/mathml.js';
import { parseTabular } from '../src/tabular.js';
import { toTsv, toCsv, toMarkdown, toHtml, csvField } from '../src/tables.js';
import { scanMath } from '../src/markdown.js';
import { parseXml, serializeXml } from '../src/xml.js';

const asciiMathCases = [
    ['\\frac{a}{b}+\\sqrt{x}', 'a/b+sqrt(x)'],
    ['\\frac{x+1}{2y}', '(x+1)/(2y)'],
    ['p i + 12 x', 'p i+12x'],
    ['\\sqrt[3]{x+1}', 'root(3)(x+1)'],
    ['x_i^2', 'x_i^2'],
    ['e^{i\\pi}', 'e^(i pi)'],
    ['\\sum_{i=1}^{n} i^2', 'sum_(i=1)^n i^2'],
    ['\\int_0^\\infty e^{-x}\\,dx', 'int_0^oo e^(-x) d x'],
    ['\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}', '((a,b),(c,d))'],
    ['\\begin{bmatrix} 1 & 0 \\\\ 0 & 1 \\end{bmatrix}', '[(1,0),(0,1)]'],
    ['f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & x \\le 0 \\end{cases}', 'f(x)={(1,x>0),(0,x<=0):}'],
    ['\\hat{x}+\\vec{v}+\\bar{y}', 'hat(x)+vec(v)+bar(y)'],
    ['\\tilde{a}\\dot{b}', 'tilde(a)dot(b)'],
    ['\\sin x + \\cos(2\\theta)', 'sin x+cos(2theta)'],
    ['\\alpha\\beta\\Gamma', 'alpha beta Gamma'],
    ['\\binom{n}{k}', '((n),(k))'],
    ['\\lim_{x \\to 0} \\frac{\\sin x}{x}', 'lim_(x->0)(sin x)/x'],
    ['\\mathbb{R}', 'RR'],
    ['a \\times b \\cdot c \\pm d', 'a xx b*c+-d'],
    ['a \\le b \\ne c \\geq d', 'a<=b!=c>=d'],
    ['x \\in A \\cup B', 'x in A uu B'],
    ['\\ce{H2O}', 'H_2 O'],
    ['\\text{if } x', '"if "x'],
    ['\\log_2 8 = 3', 'log_2 8=3'],
];

test('AsciiMath of common constructs', () => {
    for (const [tex, expected] of asciiMathCases) {
        assert.equal(mathmlToAsciiMath(texToMathml(tex, false)), expected, tex);
    }
});

test('AsciiMath of hand-written MathML', () => {
    const mathml = '<math><mrow><msup><mrow><mo>(</mo><mi>a</mi><mo>+</mo><mi>b</mi><mo>)</mo></mrow><mn>2</mn></msup></mrow></math>';
    assert.equal(mathmlToAsciiMath(mathml), '(a+b)^2');
    assert.equal(mathmlToAsciiMath('<math><mover><mi>x</mi><mo>&#x2192;</mo></mover></math>'), 'vec(x)');
    assert.equal(mathmlToAsciiMath('<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>'), '1/2');
});

test('MathML for word processors', () => {
    const word = mathmlForWord(texToMathml('\\ce{H2SO4}', false));
    assert.match(word, /^<math xmlns="http:\/\/www.w3.org\/1998\/Math\/MathML" display="block">/);
    assert.ok(!/mpadded|mphantom|data-|class=/.test(word), word);
    assert.ok(word.includes('<msub><mi>SO</mi><mn>4</mn></msub>'), word);
    const aligned = mathmlForWord(texToMathml('\\begin{align} a&=b \\\\ c&=d \\end{align}', true));
    assert.ok(!aligned.includes('mlabeledtr') && !aligned.includes('(1)'), aligned);
    assert.ok(aligned.includes('<mtr><mtd><mi>a</mi></mtd>'), aligned);
    const fraction = mathmlForWord(texToMathml('\\frac{1}{x}', false));
    assert.equal(fraction, '<math xmlns="http://www.w3.org/1998/Math/MathML" display="block"><mfrac><mn>1</mn><mi>x</mi></mfrac></math>');
});

test('plain MathML keeps structure and drops internals', () => {
    const mathml = cleanMathml(texToMathml('x^{2}', false));
    assert.equal(mathml, '<math xmlns="http://www.w3.org/1998/Math/MathML"><msup><mi>x</mi><mrow><mn>2</mn></mrow></msup></math>');
    assert.ok(!mathml.includes('\n'));
});

test('TeX errors are reported', () => {
    assert.notEqual(texToSvg('\\frac{a', true).error, '');
    assert.notEqual(texToSvg('\\undefinedmacro x', false).error, '');
    assert.equal(texToSvg('\\ce{CO2}', false).error, '');
    assert.match(texToSvg('x^2', true).svg, /^<svg[^>]*xmlns="http:\/\/www.w3.org\/2000\/svg"/);
});

test('XML round trip keeps entities and attributes', () => {
    const node = parseXml('<math display="block"><mo>&lt;</mo><mi>&#x3B1;</mi><mtext>a &amp; "b"</mtext></math>');
    assert.equal(serializeXml(node), '<math display="block"><mo>&lt;</mo><mi>α</mi><mtext>a &amp; "b"</mtext></math>');
});

const tabularCases = [
    {
        name: 'plain grid with rules',
        tex: '\\begin{tabular}{|l|c|r|}\n\\hline\nA & B & C \\\\\n\\hline\n1 & 2 & 3 \\\\\n\\hline\n\\end{tabular}',
        tsv: 'A\tB\tC\n1\t2\t3',
        csv: 'A,B,C\r\n1,2,3',
        markdown: '| A | B | C |\n| --- | :---: | ---: |\n| 1 | 2 | 3 |',
    },
    {
        name: 'math, escapes and quoting',
        tex: '\\begin{tabular}{cc}\nx & $a, b$ \\\\\n\\textbf{say "hi"} & 50\\% \\& more\n\\end{tabular}',
        tsv: 'x\t$a, b$\nsay "hi"\t50% & more',
        csv: 'x,"$a, b$"\r\n"say ""hi""",50% & more',
        markdown: '| x | $a, b$ |\n| :---: | :---: |\n| say "hi" | 50% & more |',
    },
    {
        name: 'spans',
        tex: '\\begin{tabular}{|c|c|c|}\n\\multicolumn{2}{|c|}{AB} & C \\\\\n\\multirow{2}{*}{D} & e & f \\\\\n & g & h \\\\\n\\end{tabular}',
        tsv: 'AB\t\tC\nD\te\tf\n\tg\th',
        csv: 'AB,,C\r\nD,e,f\r\n,g,h',
        markdown: '| AB |  | C |\n| :---: | :---: | :---: |\n| D | e | f |\n|  | g | h |',
    },
    {
        name: 'pipes and line breaks in math',
        tex: '\\begin{tabular}{ll}\n$|x|$ & $\\begin{array}{c} a \\\\ b \\end{array}$\n\\end{tabular}',
        tsv: '$|x|$\t$\\begin{array}{c} a \\\\ b \\end{array}$',
        csv: '$|x|$,$\\begin{array}{c} a \\\\ b \\end{array}$',
        markdown: '| $\\|x\\|$ | $\\begin{array}{c} a \\\\ b \\end{array}$ |\n| --- | --- |',
    },
];

test('tabular environments become tables', () => {
    for (const c of tabularCases) {
        const parsed = parseTabular(c.tex, 0);
        assert.ok(parsed, c.name);
        assert.equal(parsed.end, c.tex.length, c.name);
        assert.equal(toTsv(parsed.table), c.tsv, c.name);
        assert.equal(toCsv(parsed.table), c.csv, c.name);
        assert.equal(toMarkdown(parsed.table), c.markdown, c.name);
    }
});

test('table HTML keeps spans and alignment', () => {
    const parsed = parseTabular(tabularCases[2].tex, 0);
    for (const row of parsed.table.rows) for (const cell of row) cell.htmlFormat = cell.text;
    assert.equal(toHtml(parsed.table),
        '<table><tr><td colspan="2" style="text-align: center">AB</td><td style="text-align: center">C</td></tr>'
        + '<tr><td rowspan="2" style="text-align: center">D</td><td style="text-align: center">e</td><td style="text-align: center">f</td></tr>'
        + '<tr><td style="text-align: center">g</td><td style="text-align: center">h</td></tr></table>');
});

test('CSV fields are quoted as RFC 4180 says', () => {
    const cases = [['plain', 'plain'], ['a,b', '"a,b"'], ['say "x"', '"say ""x"""'], ['two\r\nlines', '"two\r\nlines"'], ['', '']];
    for (const [input, expected] of cases) assert.equal(csvField(input), expected);
});

test('mathematics delimiters are found', () => {
    const cases = [
        ['$x^2$ rest', { tex: 'x^2', display: false, end: 5 }],
        ['\\(a\\) rest', { tex: 'a', display: false, end: 5 }],
        ['$$a$$', { tex: 'a', display: true, end: 5 }],
        ['\\[a\\]', { tex: 'a', display: true, end: 5 }],
        ['\\begin{equation}a\\end{equation}', { tex: '\\begin{equation}a\\end{equation}', display: true, end: 31 }],
        ['\\begin{align*}a\\end{align*}', { tex: '\\begin{align*}a\\end{align*}', display: true, end: 27 }],
        ['$5 and 6', null],
        ['$ x$', null],
        ['\\(open', null],
        ['\\begin{displaymath}a\\end{displaymath}', { tex: 'a', display: true, end: 37 }],
        ['\\begin{math}b\\end{math}', { tex: 'b', display: false, end: 23 }],
        ['\\begin{align}a', null],
    ];
    for (const [src, expected] of cases) assert.deepEqual(scanMath(src, 0), expected, src);
});
