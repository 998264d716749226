// The result editor page: the functions the application calls on window.
// Every one of them answers synchronously.
import { texToSvg, texToMathml, mathStyleSheet } from './math.js';
import { cleanMathml } from './mathml.js';
import { createMarkdown } from './markdown.js';
import { collectFormats, normalizeOptions } from './formats.js';
import { loadChemistry, drawStructure, chemistryFormats, isReady } from './chemistry.js';

// The document title once the page can render everything, chemistry
// included (or knows that it cannot).
export const READY_TITLE = 'velquor-editor-ready';
const WASM_URL = 'RDKit_minimal.wasm';
const BASE_FONT_SIZE = 16;

let fontSize = BASE_FONT_SIZE;
let lastRender = { expressions: [], tables: [], chemistry: [], invalid: false, copyButton: false };
let lastOptions = normalizeOptions(null);
let lastFormats = null;

function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function renderMath(tex, display, env) {
    if (env.mathMode === 'mathml') {
        try {
            return cleanMathml(texToMathml(tex, display));
        } catch (error) {
            return escapeHtml(tex);
        }
    }
    let result;
    try {
        result = texToSvg(tex, display);
    } catch (error) {
        result = { svg: '', error: String(error) };
    }
    const page = env.page;
    if (page) {
        if (result.error) page.invalid = true;
        if (!env.inTable) page.expressions.push({ tex, display });
    }
    if (!result.svg) return `<span class="math-error">${escapeHtml(tex)}</span>`;
    const tag = '<mjx-container class="MathJax" jax="SVG"' + (display ? ' display="true"' : '') + '>';
    return tag + result.svg + '</mjx-container>';
}

function structureSize() {
    const scale = fontSize / BASE_FONT_SIZE;
    return { width: 320 * scale, height: 220 * scale };
}

function structureHtml(text) {
    const size = structureSize();
    const svg = drawStructure(text, size.width, size.height);
    return svg || `<code class="smiles-text">${escapeHtml(text)}</code>`;
}

function renderChemistry(kind, text, env) {
    if (env.page && !env.inTable && env.mathMode !== 'mathml') env.page.chemistry.push({ kind, text });
    const pending = isReady() ? '' : ' data-pending="true"';
    return `<div class="chemistry"${pending} data-smiles="${escapeHtml(text)}">${structureHtml(text)}</div>`;
}

const md = createMarkdown(renderMath, renderChemistry);

function element(id) {
    return document.getElementById(id);
}

function measure() {
    const content = element('content');
    const rect = content.getBoundingClientRect();
    const width = Math.ceil(Math.max(rect.width, content.scrollWidth));
    const height = Math.ceil(Math.max(rect.height, content.scrollHeight));
    return { width, height };
}

function render(text, alignment, formatOptions, copyOptions) {
    const page = {
        expressions: [], tables: [], chemistry: [], invalid: false,
        copyButton: !!(copyOptions && copyOptions.copyButtonEnabled === true),
    };
    let html;
    try {
        html = md.render(String(text ?? ''), { page });
    } catch (error) {
        page.invalid = true;
        html = `<pre class="render-error">${escapeHtml(text)}</pre>`;
    }
    const center = alignment === 'center';
    element('preview').classList.toggle('center', center);
    element('setText').classList.toggle('center', center);
    element('preview-content').innerHTML = html;
    lastRender = page;
    lastOptions = normalizeOptions(formatOptions);
    lastFormats = null;
    return [page.invalid, measure()];
}

window.setText = function setText(text, alignment, formatOptions, copyOptions) {
    try {
        return render(text, alignment, formatOptions, copyOptions);
    } catch (error) {
        console.error('setText failed: ' + error);
        return [true, measure()];
    }
};

window.setFontSize = function setFontSize(px) {
    const size = Number(px);
    if (Number.isFinite(size) && size > 0) {
        fontSize = size;
        document.body.style.fontSize = size + 'px';
    }
    return true;
};

window.turnOnMaxHeight = function turnOnMaxHeight() {
    document.body.classList.add('max-height');
};

window.turnOffMaxHeight = function turnOffMaxHeight() {
    document.body.classList.remove('max-height');
};

window.getFormats = function getFormats() {
    if (lastFormats === null) {
        const convert = {
            mathml: texToMathml,
            svg: (tex, display) => texToSvg(tex, display).svg,
        };
        try {
            lastFormats = JSON.stringify(collectFormats(lastRender, lastOptions, convert, chemistryFormats));
        } catch (error) {
            console.error('getFormats failed: ' + error);
            lastFormats = JSON.stringify({ formats: [] });
        }
    }
    return lastFormats;
};

function copyText(text) {
    if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).catch(() => {});
        return;
    }
    const area = document.createElement('textarea');
    area.value = text;
    document.body.appendChild(area);
    area.select();
    document.execCommand('copy');
    area.remove();
}

function onClick(event) {
    // The view shows results only: a link must not take it away from the page.
    const link = event.target.closest && event.target.closest('a[href]');
    if (link) {
        event.preventDefault();
        return;
    }
    const button = event.target.closest && event.target.closest('.copy-button');
    if (!button) return;
    const code = button.parentElement.querySelector('code');
    if (code) copyText(code.textContent);
}

// Structures drawn before the module was ready are drawn now.
function drawPendingStructures() {
    for (const box of document.querySelectorAll('.chemistry[data-pending]')) {
        box.innerHTML = structureHtml(box.getAttribute('data-smiles') || '');
        box.removeAttribute('data-pending');
    }
}

function start() {
    const style = document.createElement('style');
    style.textContent = mathStyleSheet();
    document.head.insertBefore(style, document.head.firstChild);
    document.addEventListener('click', onClick);
    loadChemistry(WASM_URL).then(() => {
        drawPendingStructures();
        document.title = READY_TITLE;
    });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
