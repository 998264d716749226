// Chemistry with RDKit: structure drawings and the MOL, InChI and InChI key
// of a SMILES. The WebAssembly module is read from the page's resources and
// compiled after the page has loaded; until then drawings wait.
import initRDKitModule from '@rdkit/rdkit/dist/RDKit_minimal.js';

let rdkit = null;
let failed = false;

export function isReady() {
    return rdkit !== null;
}

export function hasFailed() {
    return failed;
}

// Reads the module's bytes with XMLHttpRequest (fetch cannot read the
// application's resource scheme) and compiles it. Resolves when the module is
// usable or known to be unusable.
export function loadChemistry(wasmUrl) {
    return new Promise((resolve) => {
        const request = new XMLHttpRequest();
        request.open('GET', wasmUrl, true);
        request.responseType = 'arraybuffer';
        request.onload = () => resolve(request.response && request.response.byteLength ? request.response : null);
        request.onerror = () => resolve(null);
        request.send();
    }).then((bytes) => {
        if (!bytes) throw new Error('Chemistry module not found');
        return initRDKitModule({ wasmBinary: bytes, locateFile: () => wasmUrl });
    }).then((module) => {
        rdkit = module;
        return true;
    }).catch((error) => {
        failed = true;
        console.warn('Chemistry unavailable: ' + error);
        return false;
    });
}

function withMolecule(smiles, work) {
    if (!rdkit) return null;
    let mol = null;
    try {
        mol = rdkit.get_mol(smiles);
        if (!mol || !mol.is_valid()) return null;
        return work(mol);
    } catch (error) {
        return null;
    } finally {
        if (mol) mol.delete();
    }
}

// An SVG drawing of the structure, drawn in the text colour of the page on
// a transparent background; null when the module is not ready or the SMILES
// cannot be read.
export function drawStructure(smiles, width, height) {
    return withMolecule(smiles, (mol) => {
        const svg = mol.get_svg_with_highlights(JSON.stringify({
            width: Math.round(width), height: Math.round(height), clearBackground: false,
        }));
        return svg
            .replace(/<\?xml[^>]*>\s*/, '')
            .replace(/<rect[^>]*class='background'[^>]*>\s*<\/rect>\s*/g, '')
            .replace(/#000000/gi, 'currentColor');
    });
}

// The formats of one chemistry block, as [type, value] pairs.
export function chemistryFormats(kind, text) {
    const out = [];
    const values = withMolecule(text, (mol) => {
        const inchi = mol.get_inchi();
        return {
            smiles: mol.get_smiles(),
            mol: mol.get_molblock(),
            inchi,
            inchiKey: inchi ? rdkit.get_inchikey_for_inchi(inchi) : '',
        };
    });
    if (kind === 'cxsmiles') {
        out.push(['smiles', values ? values.smiles : text.split(/\s+\|/)[0].trim()]);
        out.push(['cxsmiles', text]);
    } else {
        out.push(['smiles', text]);
    }
    if (values) {
        out.push(['mol', values.mol]);
        out.push(['inchi', values.inchi]);
        out.push(['inchi_key', values.inchiKey]);
    }
    return out;
}
