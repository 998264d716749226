// Bundles the page for the Chromium of Qt WebEngine 5.15 (Chromium 87) and
// lays out its files in the given folder:
//   node build.mjs <output folder>
import { build } from 'esbuild';
import { bundleOptions } from './bundleoptions.mjs';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
    console.error('usage: node build.mjs <output folder>');
    process.exit(2);
}
mkdirSync(out, { recursive: true });

await build(bundleOptions({ entry: join(here, 'src', 'main.js'), outfile: join(out, 'editor.js'), minify: true }));

copyFileSync(join(here, 'velquor_quarvint_editor.html'), join(out, 'velquor_quarvint_editor.html'));
copyFileSync(join(here, 'editor.css'), join(out, 'editor.css'));
copyFileSync(join(here, 'node_modules', '@rdkit', 'rdkit', 'dist', 'RDKit_minimal.wasm'),
    join(out, 'RDKit_minimal.wasm'));
