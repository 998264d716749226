// Reads a LaTeX tabular environment into a table value (see tables.js):
// rows split at \\, cells at &, rules dropped, \multicolumn and \multirow
// turned into spans. Nested braces, math and nested tabulars are respected.
import { findEnvironmentEnd } from './delimiters.js';
import { latexToText } from './latextext.js';

const RULES = /^\s*(?:\\(?:hline|toprule|midrule|bottomrule|hdashline)\b|\\(?:cline|cmidrule|hhline)(?:\([^)]*\))?\{[^}]*\})\s*/;

// Index just past the group that opens at `start` (which holds '{'), or -1.
export function skipGroup(text, start, open = '{', close = '}') {
    if (text[start] !== open) return -1;
    let depth = 0;
    for (let i = start; i < text.length; ++i) {
        const ch = text[i];
        if (ch === '\\') { i++; continue; }
        if (ch === open) depth++;
        else if (ch === close && --depth === 0) return i + 1;
    }
    return -1;
}

function readGroup(text, pos) {
    while (pos < text.length && /\s/.test(text[pos])) pos++;
    if (text[pos] !== '{') return null;
    const end = skipGroup(text, pos);
    if (end < 0) return null;
    return { value: text.slice(pos + 1, end - 1), end };
}

function readOptional(text, pos) {
    let p = pos;
    while (p < text.length && /\s/.test(text[p])) p++;
    if (text[p] !== '[') return pos;
    const end = text.indexOf(']', p);
    return end < 0 ? pos : end + 1;
}

// Column alignments of a column format such as "|l|c|p{3cm}|".
export function parseColumnFormat(columns) {
    const align = [];
    for (let i = 0; i < columns.length; ++i) {
        const ch = columns[i];
        if ('lcr'.includes(ch)) align.push(ch);
        else if ('pmbX'.includes(ch)) {
            align.push('l');
            if (columns[i + 1] === '{') i = skipGroup(columns, i + 1) - 1;
        } else if ('@!><'.includes(ch)) {
            if (columns[i + 1] === '{') i = skipGroup(columns, i + 1) - 1;
        } else if (ch === '*') {
            const count = readGroup(columns, i + 1);
            const inner = count && readGroup(columns, count.end);
            if (!inner) break;
            const times = parseInt(count.value, 10) || 0;
            const part = parseColumnFormat(inner.value);
            for (let k = 0; k < times; ++k) align.push(...part);
            i = inner.end - 1;
        }
    }
    return align;
}

export { findEnvironmentEnd };

// Splits the body into rows of cell sources at the top level.
function splitBody(body) {
    const rows = [];
    let cells = [];
    let current = '';
    let depth = 0;
    let math = null; // the closing delimiter while inside inline math
    let envDepth = 0;
    const environment = /\\(begin|end)\s*\{[^}]*\}/y;
    for (let i = 0; i < body.length; ++i) {
        const ch = body[i];
        if (ch === '\\') {
            environment.lastIndex = i;
            const env = environment.exec(body);
            if (env) {
                envDepth += env[1] === 'begin' ? 1 : -1;
                current += env[0];
                i += env[0].length - 1;
                continue;
            }
            if (!math && body[i + 1] === '(') math = '\\)';
            else if (math === '\\)' && body[i + 1] === ')') math = null;
            if (!math && depth === 0 && envDepth === 0 && (body[i + 1] === '\\' || body.startsWith('\\tabularnewline', i))) {
                cells.push(current);
                rows.push(cells);
                cells = [];
                current = '';
                i += body[i + 1] === '\\' ? 1 : '\\tabularnewline'.length - 1;
                i = readOptional(body, i + 1) - 1;
                continue;
            }
            current += ch + (body[i + 1] ?? '');
            i++;
            continue;
        }
        if (ch === '$') {
            if (math === '$') math = null;
            else if (!math) math = '$';
        } else if (ch === '{') depth++;
        else if (ch === '}') depth = Math.max(0, depth - 1);
        else if (ch === '&' && depth === 0 && !math && envDepth === 0) {
            cells.push(current);
            current = '';
            continue;
        }
        current += ch;
    }
    cells.push(current);
    rows.push(cells);
    return rows;
}

function stripRules(text) {
    let out = text;
    let m;
    while ((m = RULES.exec(out)) !== null && m[0].length) out = out.slice(m[0].length);
    return out;
}

function readCell(source, alignFromSpec) {
    let text = source.trim();
    const cell = { source: text, colspan: 1, rowspan: 1 };
    const multicolumn = /^\\multicolumn\s*/.exec(text);
    if (multicolumn) {
        const count = readGroup(text, multicolumn[0].length);
        const columns = count && readGroup(text, count.end);
        const content = columns && readGroup(text, columns.end);
        if (content) {
            cell.colspan = Math.max(1, parseInt(count.value, 10) || 1);
            const align = parseColumnFormat(columns.value);
            if (align.length) cell.align = align[0];
            text = content.value.trim();
        }
    }
    const multirow = /^\\multirow\s*/.exec(text);
    if (multirow) {
        const count = readGroup(text, readOptional(text, multirow[0].length));
        const width = count && readGroup(text, readOptional(text, count.end));
        const content = width && readGroup(text, readOptional(text, width.end));
        if (content) {
            cell.rowspan = Math.max(1, parseInt(count.value, 10) || 1);
            text = content.value.trim();
        }
    }
    cell.source = text;
    if (!cell.align && alignFromSpec) cell.align = alignFromSpec;
    return cell;
}

// Plain text of a cell for TSV, CSV and Markdown: LaTeX text commands and
// escapes turned into their characters, mathematics kept as written.
export function cellText(source) {
    return latexToText(source);
}

// Parses "\begin{tabular}{columns} ... \end{tabular}" starting at `start`.
// Returns { table, end } or null when the text there is no complete tabular.
export function parseTabular(text, start = 0) {
    const head = /^\\begin\s*\{tabular\*?\}/.exec(text.slice(start));
    if (!head) return null;
    const name = head[0].includes('tabular*') ? 'tabular*' : 'tabular';
    let pos = start + head[0].length;
    if (name === 'tabular*') {
        const width = readGroup(text, pos);
        if (!width) return null;
        pos = width.end;
    }
    pos = readOptional(text, pos);
    const columns = readGroup(text, pos);
    if (!columns) return null;
    const close = findEnvironmentEnd(text, start, name);
    if (!close) return null;
    const align = parseColumnFormat(columns.value);
    const body = text.slice(columns.end, close.endStart);
    const rows = [];
    // Columns that a \multirow above still covers, with the rows left.
    const covering = new Map();
    for (const sources of splitBody(body)) {
        const stripped = sources.map((s, i) => (i === 0 ? stripRules(s) : s));
        if (stripped.length === 1 && stripRules(stripped[0]).trim() === '') continue;
        let column = 0;
        const row = [];
        for (const s of stripped) {
            const cell = readCell(stripRules(s), align[column]);
            cell.text = cellText(cell.source);
            const covered = (covering.get(column) || 0) > 0;
            // LaTeX writes an empty cell under a \multirow; a table keeps
            // only the spanning cell.
            if (!(covered && cell.text === '')) {
                row.push(cell);
                if (cell.rowspan > 1) {
                    for (let k = 0; k < cell.colspan; ++k) covering.set(column + k, cell.rowspan);
                }
            }
            column += cell.colspan;
        }
        for (const [key, left] of covering) covering.set(key, left - 1);
        rows.push(row);
    }
    return { table: { align, rows }, end: close.end };
}
