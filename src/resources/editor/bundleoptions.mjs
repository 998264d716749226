// How the page's script is bundled with esbuild, shared by build.mjs (the
// page) and test/bundle.test.mjs (the same bundle for Node).
//
// MathJax is bundled from its TypeScript sources (mathjax-full/ts), not from
// the JavaScript the package compiled from them for ES5 (mathjax-full/js,
// which the modules name and Node's tests run). Written for ES5, every class
// is a function with a hand-made prototype chain, every for-of loop and
// spread goes through iterator helpers, and the page's engine (Chromium 87)
// optimises that code far less well than the same classes and loops written
// as they are: once warm, the 25 formulas of a 5 x 5 table convert in
// about half the time.
// The sources are the same, and the classes keep the ES5 code's field
// semantics (fields assigned in the constructor, as TypeScript did for
// ES5), so a field a subclass only declares does not hide what the base
// class's constructor set.
import { existsSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const mathJaxRoot = join(here, 'node_modules', 'mathjax-full');
const mathJaxSources = join(mathJaxRoot, 'ts');
const COMPILED_PREFIX = 'mathjax-full/js/';

// Modules kept as the package compiled them: src/mathjaxspeed.js replaces
// the class this one exports, which the compiled (CommonJS) module lets it
// assign and a module of the sources would not.
const KEPT_COMPILED = new Set(['core/MmlTree/Attributes']);

// The module of MathJax an import names, as a path under mathjax-full/ts or
// mathjax-full/js without its extension; null for any other import.
function mathJaxModule(args) {
    if (args.path.startsWith(COMPILED_PREFIX)) return args.path.slice(COMPILED_PREFIX.length).replace(/\.js$/, '');
    const fromSources = args.resolveDir && !relative(mathJaxSources, args.resolveDir).startsWith('..');
    if (fromSources && args.path.startsWith('.')) {
        return relative(mathJaxSources, resolve(args.resolveDir, args.path)).replace(/\.js$/, '');
    }
    return null;
}

const mathJaxFromSources = {
    name: 'mathjax-from-sources',
    setup(build) {
        build.onResolve({ filter: /.*/ }, (args) => {
            const module = mathJaxModule(args);
            if (module === null) return undefined;
            if (KEPT_COMPILED.has(module)) return { path: join(mathJaxRoot, 'js', module + '.js') };
            const source = join(mathJaxSources, module + '.ts');
            // Data files (JSON) and anything without a source resolve as usual.
            return existsSync(source) ? { path: source } : undefined;
        });
    },
};

// esbuild's options for a bundle of `entry`: the page (a script for
// Chromium 87) unless `platform` is 'node' (an ES module, for tests).
export function bundleOptions({ entry, outfile, platform = 'browser', minify = false }) {
    const forNode = platform === 'node';
    return {
        entryPoints: [entry],
        outfile,
        bundle: true,
        format: forNode ? 'esm' : 'iife',
        platform,
        target: forNode ? ['node18'] : ['chrome87'],
        minify,
        legalComments: minify ? 'eof' : 'inline',
        // The chemistry module names these for Node.js only; the page never uses them.
        external: ['fs', 'crypto', 'path'],
        logLevel: 'warning',
        plugins: [mathJaxFromSources],
        tsconfigRaw: { compilerOptions: { useDefineForClassFields: false } },
    };
}
