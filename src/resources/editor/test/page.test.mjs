// Renders of whole results without the document: environments, hostile
// input, the formats taken from the render's own conversions, and the
// bounds that keep a render short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRenderer, LIMITS } from '../src/page.js';
import { normalizeOptions } from '../src/formats.js';
import { conversionCount, mathmlWriteCount, texToMathml, convertTex, serializeMathml } from '../src/math.js';
import { cleanMathml } from '../src/mathml.js';
import { EVERY_FORMAT } from './renderinputs.mjs';

const ALL = normalizeOptions(EVERY_FORMAT);

const renderer = createRenderer();

function formatsOf(page, options = ALL) {
    const out = {};
    for (const { type, value } of renderer.formats(page, options, null).formats) (out[type] = out[type] || []).push(value);
    return out;
}

test('displaymath and math environments are display and inline mathematics', () => {
    const cases = [
        ['\\begin{displaymath}x^2\\end{displaymath}', true],
        ['\\begin{displaymath}\n\\frac{a}{b}\n\\end{displaymath}', true],
        ['see \\begin{math}y\\end{math} here', false],
        ['\\begin{math}y\\end{math}', false],
    ];
    for (const [text, display] of cases) {
        const page = renderer.render(text);
        assert.equal(page.invalid, false, text);
        assert.equal(page.expressions.length, 1, text);
        assert.equal(page.expressions[0].display, display, text);
        assert.ok(!page.expressions[0].tex.includes('begin'), text);
        assert.equal((page.html.match(/display="true"/g) || []).length, display ? 1 : 0, text);
    }
});

test('unclosed environments are flagged invalid, closed ones are not', () => {
    const cases = [
        ['\\begin{align} a &= b', true],
        ['\\begin{align}\na &= b\n\\end{align}', false],
        ['intro \\begin{equation} x', true],
        ['\\begin{tabular}{cc} a & b \\\\', true],
        ['\\begin{tabular}{cc} a & b \\\\ \\end{tabular}', false],
        ['\\begin{table}\n\\begin{tabular}{c} a \\end{tabular}', true],
        ['\\begin{displaymath} x', true],
        ['price 5$ and \\(', false],
        ['\\begin{itemize} \\item open', false],
    ];
    for (const [text, invalid] of cases) assert.equal(renderer.render(text).invalid, invalid, text);
});

test('addresses other than the web and mail are dropped from every format', () => {
    const text = '$\\href{javascript:alert(1)}{a} + \\href{https://ok.example/}{b} + \\href{mailto:m@host.example}{c}'
        + ' + \\href{data:text/html,x}{d} + \\href{file:///etc/passwd}{e} + \\href{ftp://f.example}{f}$\n\n'
        + '| link | maths |\n|---|---|\n| [x](javascript:alert(2)) [y](https://ok.example/y) [z](vbscript:x) [w](relative.html) '
        + '| $\\href{JavaScript:alert(3)}{q}$ |\n';
    const page = renderer.render(text);
    const formats = formatsOf(page);
    const everything = [page.html, ...Object.values(formats).flat()].join('\n');
    assert.ok(!/javascript:|vbscript:|data:text|file:|ftp:|relative\.html"/i.test(everything.replace(/\[x\]\(javascript:alert\(2\)\)|\[z\]\(vbscript:x\)|\[w\]\(relative\.html\)|\$\\href\{[^$]*\$|\\href\{[^}]*\}/g, '')),
        everything);
    assert.ok(formats.mathml[0].includes('href="https://ok.example/"'));
    assert.ok(formats.mathml[0].includes('href="mailto:m@host.example"'));
    assert.ok(formats.svg[0].includes('href="https://ok.example/"'));
    assert.ok(formats.html[0].includes('<a href="https://ok.example/y">y</a>'));
    // Every address left is the web's or mail's (or a glyph of the drawing).
    assert.ok(!/href="(?!https:|mailto:|#MJX-)/i.test(formats.html[0] + formats.mathml.join('') + formats.svg.join('')));
});

test('what the page shows and every SVG it hands out stand alone: no glyph defined outside itself', () => {
    const text = 'Inline $x^2 + y^2$ and\n\n$$\\frac{a}{b} = \\sqrt{x^2}$$\n\n'
        + '\\begin{tabular}{cc}\n$a_1$ & $\\frac{1}{2}$ \\\\\n\\end{tabular}\n';
    const page = renderer.render(text);
    assert.equal(page.invalid, false);
    // The page draws each glyph where it is used: nothing to find elsewhere
    // in the page when a part of it is copied.
    assert.ok(!/<use|href="#/.test(page.html), page.html);
    assert.equal((page.html.match(/<svg/g) || []).length, 4);
    const svgs = formatsOf(page).svg;
    assert.equal(svgs.length, 2);
    for (const svg of svgs) {
        const used = [...svg.matchAll(/href="#([^"]*)"/g)].map((m) => m[1]);
        assert.ok(used.length > 0, svg);
        for (const id of used) assert.ok(svg.includes(` id="${id}"`), `#${id} in ${svg}`);
    }
});

test('the formats are written from the render\'s own conversions', () => {
    const text = 'The roots $x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$ and $x^2$ and $x^2$ again.\n\n'
        + '| a | b |\n|---|---|\n| $x^2$ | $\\sqrt{y}$ |\n\n'
        + '\\begin{tabular}{cc} $x^2$ & $z$ \\\\ \\end{tabular}\n';
    renderer.forget();
    const before = conversionCount();
    const page = renderer.render(text);
    const rendered = conversionCount() - before;
    // Each distinct expression once: the table HTML reuses them as well.
    assert.equal(rendered, 4);
    const formats = formatsOf(page);
    assert.equal(conversionCount() - before, rendered);
    // Shown again, nothing is converted or written again.
    const writes = mathmlWriteCount();
    const again = renderer.render(text);
    assert.equal(conversionCount() - before, rendered);
    assert.deepEqual(formatsOf(again), formats);
    assert.equal(mathmlWriteCount(), writes);
    assert.deepEqual(formats.mathml, page.expressions.map((e) => cleanMathml(texToMathml(e.tex, e.display))));
    assert.equal(formats.asciimath[0], 'x=(-b+-sqrt(b^2-4a c))/(2a)');
});

test('an expression past the bound is its source text, invalid, without formats', () => {
    const long = 'x+'.repeat(LIMITS.expressionLength / 2 + 1) + 'x';
    const page = renderer.render(`before $y$ and $${long}$ after`);
    assert.equal(page.invalid, true);
    assert.equal(page.tooLarge, false);
    assert.deepEqual(page.expressions.map((e) => e.tex), ['y']);
    assert.ok(page.html.includes(`<span class="math-error">${long}</span>`));
    assert.deepEqual(formatsOf(page).asciimath, ['y']);
});

test('a result past the bounds is its source text, invalid, without formats', () => {
    const small = createRenderer({ limits: { expressionLength: 100, resultLength: 2000, mathCost: 400 } });
    const cases = [
        ['long text', 'word '.repeat(500), true],
        ['many expressions', '$x_1$ '.repeat(40), true],
        ['few expressions', '$x_1$ '.repeat(10), false],
        ['unclosed delimiters', '\\( '.repeat(1000), true],
    ];
    for (const [name, text, tooLarge] of cases) {
        const page = small.render(text);
        assert.equal(page.tooLarge, tooLarge, name);
        if (!tooLarge) continue;
        assert.equal(page.invalid, true, name);
        assert.equal(page.html, `<pre class="render-error">${text.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</pre>`, name);
        assert.deepEqual(small.formats(page, ALL, null).formats, [], name);
    }
});

test('the bound on the mathematics of a result holds the counts the README gives', () => {
    // Each expression shown costs its length and 30 more; a repeated one is
    // converted once but counted each time it is shown.
    const cases = [
        ['x', 322],
        ['x_{12} = 345', 238],
        ['a_{12} = \\frac{1}{3}', 200],
    ];
    for (const [tex, count] of cases) {
        const text = (n) => Array(n).fill(`$${tex}$`).join(' and ');
        assert.equal(renderer.render(text(count)).tooLarge, false, `${count} of ${tex}`);
        assert.equal(renderer.render(text(count + 1)).tooLarge, true, `${count + 1} of ${tex}`);
    }
});

// Styles, colours and fonts that would load something, in every way TeX
// can give them: none of it reaches the page or a format.
const LOADING_STYLES = [
    '\\style{background:url(javascript:alert(1))}{x}',
    '\\style{color:red;background-image:url(https://track.example/p.png)}{x}',
    '\\style{background:URL( "javascript:alert(1)" )}{x}',
    '\\style{background:u\\72l(javascript:x)}{x}',
    '\\style{background:url/**/(x)}{x}',
    '\\style{--a:url(x)}{y}',
    '\\style{background:image-set("x.png" 1x)}{y}',
    '\\style{width:expression(alert(1))}{y}',
    '\\bbox[background:url(https://e.example/x.png)]{x}',
    '\\bbox[red,5px,border:1px solid url(q)]{x}',
    '\\color{url(javascript:x)}{x}',
    '\\colorbox{url(x)}{y}',
    '\\fcolorbox{url(a)}{red}{y}',
    '\\mmlToken{mi}[style="background-image:url(x)" background="url(z)" color="url(c)"]{x}',
    '\\unicode[Arial; src:url(x)]{x41}',
    '\\class{a}{\\cssId{b}{\\style{@import url(x)}{y}}}',
];

test('styles that load anything leave the page and every format', () => {
    for (const tex of LOADING_STYLES) {
        for (const text of [`$${tex}$`, `| a |\n|---|\n| $${tex}$ |\n`]) {
            const page = renderer.render(text);
            const formats = formatsOf(page);
            const written = [...(formats.mathml || []), ...(formats.mathmlword || []), ...(formats.svg || []),
                ...(formats.html || [])];
            assert.ok(written.length >= 1, text);
            for (const value of [page.html.replace(/<span class="math-error">[^<]*<\/span>/g, ''), ...written]) {
                assert.ok(!/url\s*\(|javascript:|expression\(|image-set|@import|\\72/i.test(value), `${text}\n${value}`);
            }
        }
    }
    // What loads nothing stays.
    const kept = formatsOf(renderer.render('$\\style{color:red}{x} + \\color{blue}{y} + \\colorbox{yellow}{z}$'));
    assert.ok(kept.mathml[0].includes('style="color:red"') && kept.mathml[0].includes('mathcolor="blue"')
        && kept.mathml[0].includes('mathbackground="yellow"'), kept.mathml[0]);
});

// Nesting as deep as an expression within the bound allows (or as MathJax
// can go): the MathML written for it grows with its length, not with the
// square of its depth.
const NESTINGS = {
    fractions: (d) => '\\frac{1}{'.repeat(d) + 'x' + '}'.repeat(d),
    'left-right': (d) => '\\left( '.repeat(d) + 'x' + ' \\right)'.repeat(d),
    superscripts: (d) => '{x^'.repeat(d) + 'y' + '}'.repeat(d),
    subscripts: (d) => 'x_'.repeat(d).replace(/_/g, '_{') + 'y' + '}'.repeat(d),
    roots: (d) => '\\sqrt{'.repeat(d) + 'x' + '}'.repeat(d),
    braces: (d) => '{'.repeat(d) + 'x' + '}'.repeat(d),
    matrices: (d) => '\\begin{pmatrix}'.repeat(d) + 'x' + '\\end{pmatrix}'.repeat(d),
};

test('nested expressions are written in time and space linear in their length', () => {
    for (const [name, make] of Object.entries(NESTINGS)) {
        for (const depth of [10, 50, 100, 200, 400, 800]) {
            const tex = make(depth);
            if (tex.length > LIMITS.expressionLength) break;
            let result;
            try {
                result = convertTex(tex, true);
            } catch (error) {
                break; // deeper than MathJax goes: the render shows it as an error
            }
            const mathml = serializeMathml(result.root);
            assert.ok(mathml.length < 40 * tex.length + 200, `${name} ${depth}: ${mathml.length} for ${tex.length}`);
            const page = renderer.render(`$$${tex}$$`);
            const formats = formatsOf(page);
            for (const type of ['mathml', 'mathmlword', 'asciimath', 'svg']) {
                assert.equal(formats[type]?.length, 1, `${name} ${depth} ${type}`);
            }
        }
    }
});

test('deep nesting and hostile input render without throwing', () => {
    const inputs = [
        '$' + '{'.repeat(5000) + 'x' + '}'.repeat(5000) + '$',
        '$' + '{'.repeat(1200) + 'x' + '}'.repeat(1200) + '$',
        '$' + '\\frac{1}{'.repeat(100) + 'x' + '}'.repeat(100) + '$',
        '\\begin{align}'.repeat(200),
        '$$'.repeat(3000),
        '| $|x| |\n|---|\n' + '| $ |\n'.repeat(100),
        '<smiles>' + '('.repeat(1000) + '</smiles>',
    ];
    for (const text of inputs) {
        const page = renderer.render(text);
        assert.equal(typeof page.html, 'string');
        assert.doesNotThrow(() => renderer.formats(page, ALL, null));
    }
});

// How many expressions a render of one inline formula converted anew.
function conversionsOf(renderer, tex) {
    const before = conversionCount();
    renderer.render(`$${tex}$`);
    return conversionCount() - before;
}

test('remembered conversions are bounded by the size of their drawings', () => {
    const drawn = (tex) => {
        const { svg, shown } = convertTex(tex, false);
        return svg.length + shown.length;
    };
    const formula = (n) => `x_{${n}} + y`;
    // Room for three of the small formulas, not four.
    const renderer = createRenderer({ limits: { ...LIMITS, rememberedCharacters: Math.ceil(3.5 * drawn(formula(1))) } });
    const conversions = (tex) => conversionsOf(renderer, tex);
    for (const n of [1, 2, 3]) assert.equal(conversions(formula(n)), 1, formula(n));
    assert.equal(conversions(formula(1)), 0, 'three fit');
    assert.equal(conversions(formula(4)), 1);
    assert.equal(conversions(formula(2)), 1, 'the least recently shown went');
    assert.equal(conversions(formula(1)), 0, 'one shown again stays');
    // A formula whose drawing alone is past the bound is kept while it is
    // the latest, alone.
    const long = Array.from({ length: 40 }, (_, i) => `\\frac{a_{${i}}}{b}`).join('+');
    assert.ok(drawn(long) > 3.5 * drawn(formula(1)));
    assert.equal(conversions(long), 1);
    assert.equal(conversions(long), 0, 'the latest is kept');
    assert.equal(conversions(formula(1)), 1, 'the rest went with it');
    assert.equal(conversions(long), 1, 'and it goes with the next');
});

test('remembered conversions are at most so many', () => {
    const renderer = createRenderer({ limits: { ...LIMITS, rememberedConversions: 2 } });
    const conversions = (tex) => conversionsOf(renderer, tex);
    assert.equal(conversions('a'), 1);
    assert.equal(conversions('b'), 1);
    assert.equal(conversions('a'), 0);
    assert.equal(conversions('c'), 1);
    assert.equal(conversions('b'), 1, 'the least recently shown went');
});
