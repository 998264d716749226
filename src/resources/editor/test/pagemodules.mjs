// What test/bundle.test.mjs compares: the converters, read as Node reads
// them here, or bundled as the page is.
export { convertTex, serializeMathml } from '../src/math.js';
export { createRenderer } from '../src/page.js';
export { normalizeOptions } from '../src/formats.js';
export { MmlMo } from 'mathjax-full/js/core/MmlTree/MmlNodes/mo.js';
