// Addresses that results may carry into the page and its formats: the web
// and mail only. Anything else (javascript:, data:, file:, relative ones) is
// dropped wherever a link would be made.
export function isSafeAddress(address) {
    const text = String(address ?? '').trim();
    return /^(https?:\/\/|mailto:)/i.test(text) && !/[\u0000-\u001f\u007f]/.test(text);
}

// Pictures may also come inline.
export function isSafePictureAddress(address) {
    return isSafeAddress(address) || /^data:image\/(gif|png|jpeg|webp);/i.test(String(address ?? '').trim());
}
