// Markdown with mathematics, LaTeX tables, LaTeX lists and chemistry, on
// markdown-it. Rendering records what it met (expressions, tables, chemistry
// blocks) in env.page so that the page can report their formats afterwards.
import MarkdownIt from 'markdown-it';
import { parseTabular } from './tabular.js';
import { toHtml } from './tables.js';
import { MATH_ENVIRONMENTS, scanMath, findEnvironmentEnd, environmentAt } from './delimiters.js';
import { isSafePictureAddress } from './addresses.js';

export { MATH_ENVIRONMENTS, scanMath };

const CHEMISTRY_LANGUAGES = ['smiles', 'cxsmiles'];

function escapeHtml(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// A '|' inside mathematics in a Markdown table row ("$|x|$") is no cell
// border. Before parsing, such bars in table rows are replaced by a private
// character of the same length, and put back into every token afterwards.
const MASK = '\ue000';
const DELIMITER_ROW = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function unmask(text) {
    return text.indexOf(MASK) < 0 ? text : text.replace(/\ue000/g, '|');
}

function maskLine(line) {
    if (line.indexOf('|') < 0 || !/[$\\]/.test(line)) return line;
    let out = '';
    let last = 0;
    for (let i = 0; i < line.length; ++i) {
        const ch = line[i];
        if (ch !== '$' && !(ch === '\\' && line[i + 1] === '(')) continue;
        if (ch === '$' && line[i - 1] === '\\') continue;
        const found = scanMath(line, i);
        if (!found) continue;
        out += line.slice(last, i) + line.slice(i, found.end).replace(/\|/g, MASK);
        last = found.end;
        i = found.end - 1;
    }
    return out + line.slice(last);
}

export function maskTablePipes(src) {
    if (src.indexOf('|') < 0) return src;
    const lines = src.split('\n');
    let changed = false;
    for (let i = 0; i + 1 < lines.length; ++i) {
        if (lines[i].indexOf('|') < 0 || !DELIMITER_ROW.test(lines[i + 1]) || lines[i + 1].indexOf('-') < 0) continue;
        let j = i;
        for (; j < lines.length && lines[j].trim() !== ''; ++j) {
            if (j === i + 1) continue;
            const masked = maskLine(lines[j]);
            if (masked !== lines[j]) { lines[j] = masked; changed = true; }
        }
        i = j;
    }
    return changed ? lines.join('\n') : src;
}

function unmaskTokens(tokens) {
    for (const token of tokens) {
        if (token.content) token.content = unmask(token.content);
        if (token.markup) token.markup = unmask(token.markup);
        if (token.children) unmaskTokens(token.children);
    }
}

// The text of a Markdown table cell as a spreadsheet should receive it:
// the words without their formatting, entities and escapes as characters,
// code without its backticks, links as their text, line breaks ("<br>" too)
// as "\n", and mathematics exactly as written.
export function inlineText(children) {
    let out = '';
    for (const t of children || []) {
        switch (t.type) {
        case 'text': case 'text_special':
            out += t.content.replace(/<br\s*\/?>/gi, '\n');
            break;
        case 'code_inline': case 'chemistry':
            out += t.content;
            break;
        case 'math':
            out += t.markup || t.content;
            break;
        case 'softbreak': case 'hardbreak':
            out += '\n';
            break;
        case 'image':
            out += inlineText(t.children);
            break;
        default:
            break;
        }
    }
    return out.replace(/ *\n */g, '\n').trim();
}

// Environments that must be closed: left open, they show as text and the
// result counts as invalid.
const CLOSED_ENVIRONMENTS = new Set([...MATH_ENVIRONMENTS, 'tabular', 'tabular*', 'table', 'table*']);

function flagUnclosed(state, env) {
    if (env && CLOSED_ENVIRONMENTS.has(env) && state.env && state.env.page) state.env.page.invalid = true;
    return false;
}

function mathInlineRule(state, silent) {
    const src = state.src;
    const pos = state.pos;
    const ch = src[pos];
    if (ch !== '$' && ch !== '\\') return false;
    if (ch === '$' && pos > 0 && src[pos - 1] === '\\') return false;
    const found = scanMath(src, pos);
    if (!found) return ch === '\\' ? flagUnclosed(state, environmentAt(src, pos)) : false;
    if (found.end > state.posMax) return false;
    if (!silent) {
        const token = state.push('math', 'math', 0);
        token.content = unmask(found.tex);
        token.markup = unmask(src.slice(pos, found.end));
        token.meta = { display: found.display };
    }
    state.pos = found.end;
    return true;
}

function chemistryInlineRule(state, silent) {
    if (state.src[state.pos] !== '<') return false;
    const m = /^<(smiles|cxsmiles)>([\s\S]*?)<\/\1\s*>/i.exec(state.src.slice(state.pos, state.posMax));
    if (!m) return false;
    if (!silent) {
        const token = state.push('chemistry', 'div', 0);
        token.content = m[2].trim();
        token.meta = { kind: m[1].toLowerCase() };
    }
    state.pos += m[0].length;
    return true;
}

function lineOf(state, offset, startLine, endLine) {
    for (let line = startLine; line < endLine; ++line) {
        if (offset <= state.eMarks[line]) return line;
    }
    return endLine - 1;
}

// A block that begins at the start of a line: display mathematics, a LaTeX
// table (bare or inside table/center) or a LaTeX list. Its last line must
// end where the construct ends.
function latexBlockRule(md) {
    return (state, startLine, endLine, silent) => {
        const start = state.bMarks[startLine] + state.tShift[startLine];
        if (state.sCount[startLine] - state.blkIndent >= 4) return false;
        const src = state.src;
        const ch = src[start];
        if (ch !== '$' && ch !== '\\') return false;
        let kind = null;
        let end = -1;
        let payload = null;
        const env = environmentAt(src, start);
        if (src.startsWith('$$', start) || src.startsWith('\\[', start) || env && MATH_ENVIRONMENTS.includes(env)) {
            const found = scanMath(src, start);
            if (!found) return flagUnclosed(state, env);
            kind = 'math_block';
            end = found.end;
            payload = found;
        } else if (env === 'tabular' || env === 'tabular*') {
            const parsed = parseTabular(src, start);
            if (!parsed) return flagUnclosed(state, env);
            kind = 'tabular';
            end = parsed.end;
            payload = parsed.table;
        } else if (env === 'table' || env === 'table*' || env === 'center') {
            const close = findEnvironmentEnd(src, start, env);
            if (!close) return env === 'center' ? false : flagUnclosed(state, env);
            const inner = src.slice(start, close.endStart).replace(/^\\begin\s*\{[^}]*\}(\[[^\]]*\])?/, '');
            if (!/\\begin\s*\{tabular/.test(inner)) return false;
            kind = 'latex_float';
            end = close.end;
            payload = inner;
        } else if (env === 'itemize' || env === 'enumerate') {
            const close = findEnvironmentEnd(src, start, env);
            if (!close) return false;
            kind = 'latex_list';
            end = close.end;
            payload = { ordered: env === 'enumerate', body: src.slice(start, close.endStart).replace(/^\\begin\s*\{[^}]*\}(\[[^\]]*\])?/, '') };
        } else if (env === 'lstlisting' || env === 'verbatim') {
            const close = findEnvironmentEnd(src, start, env);
            if (!close) return false;
            kind = 'latex_code';
            end = close.end;
            payload = src.slice(start, close.endStart).replace(/^\\begin\s*\{[^}]*\}(\[[^\]]*\])?\n?/, '');
        } else {
            return false;
        }
        const lastLine = lineOf(state, end, startLine, endLine);
        if (src.slice(end, state.eMarks[lastLine]).trim() !== '') return false;
        if (silent) return true;
        const token = state.push(kind, 'div', 0);
        token.map = [startLine, lastLine + 1];
        if (kind === 'math_block') {
            token.meta = { display: payload.display };
            token.content = payload.tex;
        } else {
            token.meta = payload;
            token.content = typeof payload === 'string' ? payload : '';
        }
        state.line = lastLine + 1;
        return true;
    };
}

// Splits a LaTeX list body into its items (nested lists stay inside).
function splitItems(body) {
    const items = [];
    const re = /\\(begin|end)\s*\{[^}]*\}|\\item\b(\s*\[[^\]]*\])?/g;
    let depth = 0;
    let current = null;
    let m;
    let last = 0;
    while ((m = re.exec(body)) !== null) {
        if (m[1] === 'begin') depth++;
        else if (m[1] === 'end') depth--;
        else if (depth === 0) {
            if (current !== null) items.push(body.slice(current, m.index));
            current = m.index + m[0].length;
        }
        last = re.lastIndex;
    }
    if (current !== null) items.push(body.slice(current));
    void last;
    return items.map((s) => s.trim());
}

function stripParagraph(html) {
    const m = /^<p>([\s\S]*)<\/p>\n?$/.exec(html);
    return m && !m[1].includes('<p>') ? m[1] : html;
}

export function createMarkdown(renderMath, renderChemistry) {
    const md = new MarkdownIt({ html: false, linkify: false, typographer: false, breaks: false });
    // Links lead to the web or to mail only, on screen and in the formats.
    const validateLink = md.validateLink;
    md.validateLink = (url) => validateLink(url) && isSafePictureAddress(url);
    md.inline.ruler.before('escape', 'math', mathInlineRule);
    md.inline.ruler.before('escape', 'chemistry', chemistryInlineRule);
    md.block.ruler.before('fence', 'latex_block', latexBlockRule(md),
        { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
    md.core.ruler.after('normalize', 'mask_table_pipes', (state) => {
        state.src = maskTablePipes(state.src);
    });
    md.core.ruler.after('inline', 'unmask_table_pipes', (state) => {
        if (state.src.indexOf(MASK) >= 0) unmaskTokens(state.tokens);
    });

    const page = (env) => env.page;
    // Each cell is read once and written twice: as the page shows it, and
    // with its mathematics as MathML for the clipboard.
    const renderTableCells = (table, env) => {
        for (const row of table.rows) {
            for (const cell of row) {
                const shown = { ...env, inTable: true };
                const copied = { ...shown, mathMode: 'mathml' };
                const tokens = md.parseInline(cell.source, shown);
                cell.html = md.renderer.render(tokens, md.options, shown);
                cell.htmlFormat = md.renderer.render(tokens, md.options, copied);
            }
        }
    };

    md.renderer.rules.math = (tokens, idx, _options, env) =>
        renderMath(tokens[idx].content, tokens[idx].meta.display, env);
    md.renderer.rules.math_block = (tokens, idx, _options, env) =>
        renderMath(tokens[idx].content, tokens[idx].meta.display, env) + '\n';
    md.renderer.rules.chemistry = (tokens, idx, _options, env) =>
        renderChemistry(tokens[idx].meta.kind, tokens[idx].content, env);
    md.renderer.rules.tabular = (tokens, idx, _options, env) => {
        const table = tokens[idx].meta;
        renderTableCells(table, env);
        if (env.page && !env.inTable) page(env).tables.push(table);
        return '<div class="table-box">' + toHtml(table, 'html', ' id="tabular" class="tabular"') + '</div>\n';
    };
    md.renderer.rules.latex_float = (tokens, idx, _options, env) => {
        const inner = tokens[idx].meta
            .replace(/\\centering\b/g, '')
            .replace(/\\label\s*\{[^}]*\}/g, '')
            .replace(/\\caption\s*\{([^{}]*)\}/g, (_all, caption) => `\n\n${caption}\n\n`);
        return '<div class="latex-float">' + md.render(inner.trim(), env) + '</div>\n';
    };
    md.renderer.rules.latex_list = (tokens, idx, _options, env) => {
        const { ordered, body } = tokens[idx].meta;
        const tag = ordered ? 'ol' : 'ul';
        const items = splitItems(body).map((item) => `<li>${stripParagraph(md.render(item, env))}</li>`);
        return `<${tag}>${items.join('')}</${tag}>\n`;
    };
    md.renderer.rules.latex_code = (tokens, idx, _options, env) =>
        codeBlock(tokens[idx].content, env);

    const defaultFence = md.renderer.rules.fence;
    md.renderer.rules.fence = (tokens, idx, options, env, self) => {
        const token = tokens[idx];
        const language = token.info.trim().split(/\s+/)[0].toLowerCase();
        if (CHEMISTRY_LANGUAGES.includes(language)) {
            return token.content.split('\n').map((line) => line.trim()).filter(Boolean)
                .map((line) => renderChemistry(language, line, env)).join('');
        }
        if (env.page && env.page.copyButton) return codeBlock(token.content, env, language);
        return defaultFence(tokens, idx, options, env, self);
    };
    md.renderer.rules.code_block = (tokens, idx, _options, env) => codeBlock(tokens[idx].content, env);

    // Markdown pipe tables count as tables for the formats too.
    md.core.ruler.push('collect_tables', (state) => {
        const tokens = state.tokens;
        for (let i = 0; i < tokens.length; ++i) {
            if (tokens[i].type !== 'table_open') continue;
            const table = { align: [], rows: [] };
            let row = null;
            let column = 0;
            for (let j = i + 1; j < tokens.length && tokens[j].type !== 'table_close'; ++j) {
                const t = tokens[j];
                if (t.type === 'tr_open') { row = []; column = 0; table.rows.push(row); }
                if ((t.type === 'th_open' || t.type === 'td_open') && row) {
                    const style = t.attrGet('style') || '';
                    const align = /center/.test(style) ? 'c' : /right/.test(style) ? 'r' : 'l';
                    if (table.rows.length === 1) table.align[column] = align;
                    const inline = tokens[j + 1];
                    const source = inline && inline.type === 'inline' ? inline.content : '';
                    const text = inline && inline.type === 'inline' ? inlineText(inline.children) : '';
                    row.push({ source, text, colspan: 1, rowspan: 1 });
                    column++;
                }
            }
            tokens[i].meta = { table };
        }
    });
    md.renderer.rules.table_open = (tokens, idx, options, env, self) => {
        const table = tokens[idx].meta && tokens[idx].meta.table;
        if (table && env.page && !env.inTable) {
            for (const row of table.rows) {
                for (const cell of row) {
                    cell.htmlFormat = md.renderInline(cell.source, { ...env, inTable: true, mathMode: 'mathml' });
                }
            }
            page(env).tables.push(table);
        }
        return self.renderToken(tokens, idx, options);
    };

    return md;
}

function codeBlock(content, env, language = '') {
    const button = env.page && env.page.copyButton
        ? '<button class="copy-button" type="button" title="Copy">Copy</button>' : '';
    const cls = language ? ` class="language-${escapeHtml(language)}"` : '';
    return `<div class="code-box">${button}<pre><code${cls}>${escapeHtml(content)}</code></pre></div>\n`;
}
