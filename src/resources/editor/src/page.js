// One render of a result, without the document: the HTML the page shows and
// what the render met (expressions with their conversions, tables, chemistry),
// from which the formats are written afterwards without converting again.
//
// A render blocks the page, and the application waits for it, so its cost is
// bounded (see LIMITS): a result longer than a recognised picture ever gives
// is shown as its source text, flagged invalid, with no formats; so is one
// whose mathematics adds up to more than that; an expression longer than
// any recognised formula is shown as its source text and flagged invalid.
import { convertTex } from './math.js';
import { createMarkdown } from './markdown.js';
import { collectFormats, cleanMathmlOf, hasMathml } from './formats.js';

export const LIMITS = {
    // Characters of one expression.
    expressionLength: 8000,
    // Characters of a whole result.
    resultLength: 100000,
    // Characters of TeX typeset for one result, each expression counted with
    // 30 more for what it costs whatever its length: at most 322 expressions
    // of one character, 238 short formulas of a dozen characters, or
    // 10 KB of TeX in a few long formulas.
    mathCost: 10000,
    // Conversions of recent expressions kept (a result shown again, or typed
    // text rendered after each key, converts only what changed): at most
    // this many, while the drawings they keep (their SVG and shown HTML)
    // add up to no more than this many characters. The page's memory grows
    // by about twice that in bytes with them, trees and all, and the drawing
    // of one long formula alone can take a megabyte. The latest conversion
    // is kept whatever its size.
    rememberedConversions: 500,
    rememberedCharacters: 2000000,
};

const EXPRESSION_OVERHEAD = 30;

// An upper estimate of the expressions in a text, by counting what can open
// one, so that a text with thousands of them is known to be too large before
// anything is converted.
function estimatedExpressions(text) {
    let dollars = 0;
    let others = 0;
    const re = /\$\$?|\\[([]|\\begin\s*\{/g;
    let m;
    while ((m = re.exec(text)) !== null) {
        if (m[0][0] === '$') dollars++;
        else others++;
    }
    return Math.ceil(dollars / 2) + others;
}

class ResultTooLarge extends Error {}

export function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function newPage(copyButton) {
    return {
        html: '', expressions: [], tables: [], chemistry: [], invalid: false, tooLarge: false,
        copyButton: !!copyButton, cost: 0,
    };
}

// `drawChemistry(text)` gives the HTML of a structure drawing, or null while
// it cannot be drawn yet; `pendingStyle()` the style of the place kept for it.
export function createRenderer({ drawChemistry = null, pendingStyle = null, limits = LIMITS } = {}) {
    // Recent conversions, least recently used first, and the characters of
    // the drawings they keep.
    const conversions = new Map();
    let rememberedCharacters = 0;
    const mostRemembered = limits.rememberedConversions ?? LIMITS.rememberedConversions;
    const mostCharacters = limits.rememberedCharacters ?? LIMITS.rememberedCharacters;

    function charactersOf(result) {
        return result.svg.length + result.shown.length;
    }

    function remembered(key) {
        const result = conversions.get(key);
        if (result) {
            conversions.delete(key);
            conversions.set(key, result);
        }
        return result;
    }

    function remember(key, result) {
        conversions.set(key, result);
        rememberedCharacters += charactersOf(result);
        while (conversions.size > 1 && (conversions.size > mostRemembered || rememberedCharacters > mostCharacters)) {
            const oldest = conversions.keys().next().value;
            rememberedCharacters -= charactersOf(conversions.get(oldest));
            conversions.delete(oldest);
        }
    }

    function convert(tex, display) {
        const key = (display ? 'D' : 'I') + tex;
        let result = remembered(key);
        if (result) return result;
        try {
            result = convertTex(tex, display);
        } catch (error) {
            // MathJax gives up on some input (nesting deeper than its stack).
            result = { root: null, svg: '', shown: '', error: String(error) };
        }
        remember(key, result);
        return result;
    }

    function renderMath(tex, display, env) {
        const page = env.page;
        if (tex.length > limits.expressionLength) {
            if (page) page.invalid = true;
            return `<span class="math-error">${escapeHtml(tex)}</span>`;
        }
        if (page && env.mathMode !== 'mathml') {
            // Every expression shown counts, a repeated one too: it is
            // converted once, but its SVG is written into the page each time.
            // (The MathML of a table's cells for the clipboard comes from
            // the same conversions and is not counted again.)
            page.cost += tex.length + EXPRESSION_OVERHEAD;
            if (page.cost > limits.mathCost) throw new ResultTooLarge();
        }
        const result = convert(tex, display);
        if (env.mathMode === 'mathml') {
            return hasMathml(result) ? cleanMathmlOf(result) : escapeHtml(tex);
        }
        if (page) {
            if (result.error) page.invalid = true;
            if (!env.inTable) page.expressions.push({ tex, display, result });
        }
        if (!result.shown) return `<span class="math-error">${escapeHtml(tex)}</span>`;
        const tag = '<mjx-container class="MathJax" jax="SVG"' + (display ? ' display="true"' : '') + '>';
        return tag + result.shown + '</mjx-container>';
    }

    function renderChemistry(kind, text, env) {
        if (env.page && !env.inTable && env.mathMode !== 'mathml') env.page.chemistry.push({ kind, text });
        const drawing = drawChemistry ? drawChemistry(text) : null;
        const style = drawing === null && pendingStyle ? ` style="${escapeHtml(pendingStyle())}"` : '';
        const pending = drawing === null ? ` data-pending="true"${style}` : '';
        const body = drawing || `<code class="smiles-text">${escapeHtml(text)}</code>`;
        return `<div class="chemistry"${pending} data-smiles="${escapeHtml(text)}">${body}</div>`;
    }

    const md = createMarkdown(renderMath, renderChemistry);

    // The whole text as its source: nothing of it is typeset or reported.
    function sourceOnly(source, copyButton) {
        const page = newPage(copyButton);
        page.invalid = true;
        page.tooLarge = true;
        page.html = `<pre class="render-error">${escapeHtml(source)}</pre>`;
        return page;
    }

    function render(text, copyButton = false) {
        const source = String(text ?? '');
        if (source.length > limits.resultLength
            || estimatedExpressions(source) * EXPRESSION_OVERHEAD > limits.mathCost) {
            return sourceOnly(source, copyButton);
        }
        const page = newPage(copyButton);
        try {
            page.html = md.render(source, { page });
        } catch (error) {
            const fallback = sourceOnly(source, copyButton);
            fallback.tooLarge = error instanceof ResultTooLarge;
            return fallback;
        }
        return page;
    }

    // The formats of a render as the application reads them.
    function formats(page, options, chemistryFormats) {
        return collectFormats(page, options, chemistryFormats);
    }

    // Forgets the remembered conversions (for measuring).
    function forget() {
        conversions.clear();
        rememberedCharacters = 0;
    }

    return { render, formats, forget, markdown: md };
}
