// Addresses that results may carry into the page and its formats: the web
// and mail only. Anything else (javascript:, data:, file:, relative ones) is
// dropped wherever a link would be made. Styles and colours carry no address
// at all: nothing in a result may make the page or a pasted copy load
// anything.
export function isSafeAddress(address) {
    const text = String(address ?? '').trim();
    return /^(https?:\/\/|mailto:)/i.test(text) && !/[\u0000-\u001f\u007f]/.test(text);
}

// Pictures may also come inline.
export function isSafePictureAddress(address) {
    return isSafeAddress(address) || /^data:image\/(gif|png|jpeg|webp);/i.test(String(address ?? '').trim());
}

// What in a style or a colour can load something or hide that it does: CSS
// functions that take an address or an image, imports, script addresses,
// and escapes and comments, which can spell any of these.
const LOADING = /url\s*\(|image(-set)?\s*\(|expression\s*\(|element\s*\(|cross-fade\s*\(|@import|javascript:|\\|\/\*/i;

export function loadsNothing(value) {
    return !LOADING.test(String(value ?? ''));
}

// The declarations of a style that load nothing.
export function safeStyle(style) {
    return String(style ?? '').split(';').filter((declaration) => declaration.trim() && loadsNothing(declaration)).join(';');
}
