// The extra formats of one render, as the application reads them:
// { "formats": [ { "type": ..., "value": ... }, ... ] }.
import { cleanMathml, mathmlForWord } from './mathml.js';
import { mathmlToAsciiMath } from './asciimath.js';
import { toTsv, toCsv, toMarkdown, toHtml } from './tables.js';
import { serializeMathml } from './math.js';

export const DEFAULT_OPTIONS = {
    include_mathml_word: false, include_mathml: false, include_asciimath: false,
    include_latex: false, include_svg: false, include_table_html: false,
    include_tsv: false, include_csv: false, include_smiles: false,
};

export function normalizeOptions(options) {
    const out = { ...DEFAULT_OPTIONS };
    if (options && typeof options === 'object') {
        for (const key of Object.keys(DEFAULT_OPTIONS)) out[key] = options[key] === true;
    }
    return out;
}

// `render` holds what the render met: expressions [{tex, display, result}]
// with the conversion the render made ({root, svg, error}), tables and
// chemistry [{kind, text}]; `chemistry` gives the pairs of a chemistry block.
export function collectFormats(render, options, chemistry) {
    const formats = [];
    const add = (type, value) => {
        if (typeof value === 'string') formats.push({ type, value });
    };
    const wantsMathml = options.include_mathml || options.include_mathml_word || options.include_asciimath;
    for (const expression of render.expressions) {
        const { result } = expression;
        if (options.include_latex) add('latex', expression.tex);
        if (wantsMathml && hasMathml(result) && !result.error) {
            const mathml = safely(() => mathmlOf(result));
            if (mathml && !/<merror/.test(mathml)) {
                if (options.include_mathml_word) add('mathmlword', writtenOnce(result, 'word', mathmlForWord));
                if (options.include_mathml) add('mathml', safely(() => cleanMathmlOf(result)));
                if (options.include_asciimath) add('asciimath', writtenOnce(result, 'ascii', mathmlToAsciiMath));
            }
        }
        if (options.include_svg && result.svg) add('svg', result.svg);
    }
    for (const table of render.tables) {
        if (options.include_table_html) add('html', toHtml(table, 'htmlFormat'));
        if (options.include_tsv) add('tsv', toTsv(table));
        if (options.include_csv) add('csv', toCsv(table));
        add('table-markdown', toMarkdown(table));
    }
    if (options.include_smiles && chemistry) {
        for (const block of render.chemistry) {
            for (const [type, value] of chemistry(block.kind, block.text)) add(type, value);
        }
    }
    return { formats };
}

// The MathML texts of a conversion are written when first asked for and
// kept with the conversion: a result shown again, or the same expression met
// again, writes none of them anew.
function mathmlOf(result) {
    if (result.mathml === undefined) result.mathml = serializeMathml(result.root);
    return result.mathml;
}

// Whether a conversion has MathML (MathJax gave up on none); a plain
// expression's is written with it, its tree made only if asked for.
export function hasMathml(result) {
    return result.mathml !== undefined || !!result.root;
}

// The plain MathML, also the HTML of a table's cell for the clipboard.
export function cleanMathmlOf(result) {
    if (result.cleanMathml === undefined) result.cleanMathml = cleanMathml(mathmlOf(result));
    return result.cleanMathml;
}

function writtenOnce(result, type, write) {
    const written = result.written || (result.written = new Map());
    if (!written.has(type)) written.set(type, safely(() => write(mathmlOf(result))));
    return written.get(type);
}

function safely(work) {
    try {
        return work();
    } catch (error) {
        return null;
    }
}
