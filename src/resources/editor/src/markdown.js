// Markdown with mathematics, LaTeX tables, LaTeX lists and chemistry, on
// markdown-it. Rendering records what it met (expressions, tables, chemistry
// blocks) in env.page so that the page can report their formats afterwards.
import MarkdownIt from 'markdown-it';
import { parseTabular, findEnvironmentEnd, cellText } from './tabular.js';
import { toHtml } from './tables.js';

// Environments that MathJax typesets as display mathematics on their own.
export const MATH_ENVIRONMENTS = ['equation', 'equation*', 'align', 'align*', 'alignat', 'alignat*',
    'gather', 'gather*', 'multline', 'multline*', 'flalign', 'flalign*', 'eqnarray', 'eqnarray*',
    'split', 'displaymath', 'math'];

const CHEMISTRY_LANGUAGES = ['smiles', 'cxsmiles'];

function escapeHtml(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function environmentAt(src, pos) {
    const m = /^\\begin\s*\{([a-zA-Z]+\*?)\}/.exec(src.slice(pos, pos + 40));
    return m ? m[1] : null;
}

// Where the mathematics that opens at `pos` ends:
// { tex, display, end } or null when it is not closed.
export function scanMath(src, pos) {
    const from = (open, close, display, keepDelimiters = false) => {
        let i = pos + open.length;
        for (;;) {
            const at = src.indexOf(close, i);
            if (at < 0) return null;
            if (close === '$' && src[at - 1] === '\\') { i = at + 1; continue; }
            const tex = keepDelimiters ? src.slice(pos, at + close.length) : src.slice(pos + open.length, at);
            if (!tex.trim()) return null;
            return { tex, display, end: at + close.length };
        }
    };
    if (src.startsWith('\\(', pos)) return from('\\(', '\\)', false);
    if (src.startsWith('\\[', pos)) return from('\\[', '\\]', true);
    if (src.startsWith('$$', pos)) return from('$$', '$$', true);
    if (src[pos] === '$') {
        if (src[pos + 1] === ' ' || src[pos + 1] === '\n' || src[pos + 1] === undefined) return null;
        const found = from('$', '$', false);
        if (!found || /\s$/.test(found.tex)) return null;
        return found;
    }
    const env = environmentAt(src, pos);
    if (env && MATH_ENVIRONMENTS.includes(env)) {
        const close = findEnvironmentEnd(src, pos, env);
        if (!close) return null;
        return { tex: src.slice(pos, close.end), display: true, end: close.end };
    }
    return null;
}

function mathInlineRule(state, silent) {
    const src = state.src;
    const pos = state.pos;
    const ch = src[pos];
    if (ch !== '$' && ch !== '\\') return false;
    if (ch === '$' && pos > 0 && src[pos - 1] === '\\') return false;
    const found = scanMath(src, pos);
    if (!found || found.end > state.posMax) return false;
    if (!silent) {
        const token = state.push('math', 'math', 0);
        token.content = found.tex;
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
            if (!found) return false;
            kind = 'math_block';
            end = found.end;
            payload = found.tex;
        } else if (env === 'tabular' || env === 'tabular*') {
            const parsed = parseTabular(src, start);
            if (!parsed) return false;
            kind = 'tabular';
            end = parsed.end;
            payload = parsed.table;
        } else if (env === 'table' || env === 'table*' || env === 'center') {
            const close = findEnvironmentEnd(src, start, env);
            if (!close) return false;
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
        token.meta = payload;
        token.content = typeof payload === 'string' ? payload : '';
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
    md.inline.ruler.before('escape', 'math', mathInlineRule);
    md.inline.ruler.before('escape', 'chemistry', chemistryInlineRule);
    md.block.ruler.before('fence', 'latex_block', latexBlockRule(md),
        { alt: ['paragraph', 'reference', 'blockquote', 'list'] });

    const page = (env) => env.page;
    const renderTableCells = (table, env) => {
        for (const row of table.rows) {
            for (const cell of row) {
                cell.html = md.renderInline(cell.source, { ...env, inTable: true });
                cell.htmlFormat = md.renderInline(cell.source, { ...env, inTable: true, mathMode: 'mathml' });
            }
        }
    };

    md.renderer.rules.math = (tokens, idx, _options, env) =>
        renderMath(tokens[idx].content, tokens[idx].meta.display, env);
    md.renderer.rules.math_block = (tokens, idx, _options, env) =>
        renderMath(tokens[idx].content, true, env) + '\n';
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
                    row.push({ source, text: cellText(source), colspan: 1, rowspan: 1 });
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
