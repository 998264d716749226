// The result editor page: the functions the application calls on window.
// Every one of them answers synchronously.
import { mathStyleSheet } from './math.js';
import { createRenderer, escapeHtml } from './page.js';
import { normalizeOptions } from './formats.js';
import { loadChemistry, drawStructure, chemistryFormats, isReady, hasFailed } from './chemistry.js';

// The document title once the page can render. The chemistry module is not
// part of that: it is read and compiled only when a render first meets a
// structure; that render's answer and its formats say so, its structures
// show as being drawn, and the title changes once more when the module is
// ready (or known to be unusable) and the structures are drawn: the
// application then takes the answer it held, or asks the formats again
// (MOL, InChI).
export const READY_TITLE = 'velquor-editor-ready';
export const CHEMISTRY_READY_TITLE = 'velquor-editor-chemistry-ready';
const WASM_URL = 'RDKit_minimal.wasm';
const BASE_FONT_SIZE = 16;
// How far a structure's strokes and their smoothing may reach beyond its
// shapes' box, in the drawing's own units.
const DRAWING_OVERHANG = 6;

let fontSize = BASE_FONT_SIZE;
let lastRender = null;
let lastOptions = normalizeOptions(null);
let lastFormats = null;

function structureSize() {
    const scale = fontSize / BASE_FONT_SIZE;
    return { width: 320 * scale, height: 220 * scale };
}

let chemistryLoading = null;

// Structures drawn before the module was ready are drawn now, and the
// formats of the last render are written again with what the module gives.
function onChemistryLoaded() {
    for (const box of document.querySelectorAll('.chemistry[data-pending]')) {
        box.innerHTML = drawChemistry(box.getAttribute('data-smiles') || '') || '';
        box.removeAttribute('data-pending');
        box.removeAttribute('style');
    }
    lastFormats = null;
    document.title = CHEMISTRY_READY_TITLE;
}

function chemistryUnusable() {
    return hasFailed();
}

function startChemistry() {
    if (!chemistryLoading) chemistryLoading = loadChemistry(WASM_URL).then(onChemistryLoaded);
}

// A drawing of the structure; null while the chemistry module is loading
// (its loading starts with the first structure met), the SMILES text when
// it cannot be drawn.
function drawChemistry(text) {
    const fallback = `<code class="smiles-text">${escapeHtml(text)}</code>`;
    if (chemistryUnusable()) return fallback;
    if (!isReady()) {
        startChemistry();
        return null;
    }
    const size = structureSize();
    return drawStructure(text, size.width, size.height) || fallback;
}

// The place a structure waiting for the module takes: that of its drawing,
// so that the size measured now is the size it will have.
function pendingStyle() {
    const size = structureSize();
    return `min-width:${Math.round(size.width)}px;min-height:${Math.round(size.height)}px`;
}

const renderer = createRenderer({ drawChemistry, pendingStyle });

// A render whose structures wait for the chemistry module: its answer and
// its formats say so.
function chemistryPending(page) {
    return page.chemistry.length > 0 && !isReady() && !chemistryUnusable();
}

function element(id) {
    return document.getElementById(id);
}

// Where a structure's drawing ends, in the page: its shapes' box (strokes
// and smoothing reach a little beyond it) in the drawing's place; null
// where that cannot be told for sure.
function drawingBottom(svg) {
    const rect = svg.getBoundingClientRect();
    const viewBox = svg.viewBox && svg.viewBox.baseVal;
    if (!viewBox || !(viewBox.width > 0) || !(viewBox.height > 0) || !(rect.height > 0)) return null;
    const scale = rect.height / viewBox.height;
    // Scaled unevenly, the drawing would not fill its box as reckoned here.
    if (Math.abs(rect.width / viewBox.width - scale) > scale / 100) return null;
    const shapes = svg.getBBox();
    if (!(shapes.height > 0)) return null;
    const bottom = (shapes.y + shapes.height - viewBox.y) * scale;
    return rect.top + Math.min(rect.height, bottom + DRAWING_OVERHANG * scale);
}

// The bottom of an element's box, or of what overflows it.
function boxBottom(element) {
    const rect = element.getBoundingClientRect();
    return Math.max(rect.bottom, rect.top + element.scrollHeight);
}

// How far down the content anything is drawn, when that is short of its
// height: a structure is drawn in the middle of a box taller than itself,
// and what lies below the last one is blank (a picture of the page need not
// copy it). Each block counts by its box, a block of structures by the
// structures drawn in it; undefined without such a block.
function drawnHeight(top, height) {
    const shown = element('preview-content');
    if (!shown.querySelector(':scope > .chemistry > svg')) return undefined;
    let bottom = top;
    for (const block of shown.children) {
        const parts = block.classList.contains('chemistry') ? block.children : [block];
        for (const part of parts) {
            const drawn = part.tagName.toLowerCase() === 'svg' ? drawingBottom(part) : null;
            bottom = Math.max(bottom, drawn === null ? boxBottom(part) : drawn);
        }
    }
    const drawn = Math.ceil(bottom - top);
    return drawn < height ? drawn : undefined;
}

function measure() {
    const content = element('content');
    const rect = content.getBoundingClientRect();
    const width = Math.ceil(Math.max(rect.width, content.scrollWidth));
    const height = Math.ceil(Math.max(rect.height, content.scrollHeight));
    const drawn = drawnHeight(rect.top, height);
    return drawn === undefined ? { width, height } : { width, height, drawnHeight: drawn };
}

function render(text, alignment, formatOptions, copyOptions) {
    const copyButton = !!(copyOptions && copyOptions.copyButtonEnabled === true);
    const page = renderer.render(text, copyButton);
    const center = alignment === 'center';
    element('preview').classList.toggle('center', center);
    element('setText').classList.toggle('center', center);
    element('preview-content').innerHTML = page.html;
    lastRender = page;
    lastOptions = normalizeOptions(formatOptions);
    lastFormats = null;
    const size = measure();
    if (chemistryPending(page)) size.chemistryPending = true;
    return [page.invalid, size];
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
        try {
            const formats = lastRender ? renderer.formats(lastRender, lastOptions, chemistryFormats) : { formats: [] };
            // Without the module's own (MOL, InChI), which come once the
            // structures are drawn.
            if (lastRender && chemistryPending(lastRender)) formats.chemistryPending = true;
            lastFormats = JSON.stringify(formats);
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

function start() {
    const style = document.createElement('style');
    style.textContent = mathStyleSheet();
    document.head.insertBefore(style, document.head.firstChild);
    document.addEventListener('click', onClick);
    document.title = READY_TITLE;
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
