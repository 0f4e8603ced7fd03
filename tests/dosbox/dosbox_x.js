// Runs one DOSBox-X session headless under Node, through the WebAssembly
// build of the npm package `emulators`:
//
//   node dosbox_x.js DIST CPUTYPE IN_DIR OUT_DIR TIMEOUT_SECONDS
//
// DIST is the package's dist/ folder. Every file below IN_DIR goes into the
// emulator's folder (which the session's own commands mount by relative
// paths, the folder itself being W:); the session runs IN_DIR/E/RUN.BAT from drive E: (mounted on E/,
// with P: on P/). RUN.BAT ends by writing E\DONE.TXT; then every file and
// directory of the folder is written below OUT_DIR. Exits 0 when the batch
// file finished, 2 when DONE.TXT did not appear in time (a hang, or an
// invalid opcode), 3 when the emulator could not start.
"use strict";
const fs = require("fs");
const path = require("path");

const [dist, cputype, inDir, outDir, timeoutText] = process.argv.slice(2);
const timeoutMs = Number(timeoutText) * 1000;

function Conf() {
    return [
        "[dosbox]", "memsize=16",
        "[cpu]", "core=normal", "cputype=" + cputype, "cycles=max",
        "[dos]", "xms=true", "ems=true", "umb=true",
        "[autoexec]", "mount w .", "mount e E", "mount p P", "e:", "call RUN.BAT", "",
    ].join("\n");
}

function Entries(root) {
    const entries = [];
    const walk = (relative) => {
        for (const name of fs.readdirSync(path.join(root, relative))) {
            const inner = relative ? relative + "/" + name : name;
            if (fs.statSync(path.join(root, inner)).isDirectory()) walk(inner);
            else entries.push({path: inner, contents: new Uint8Array(fs.readFileSync(path.join(root, inner)))});
        }
    };
    walk("");
    return entries;
}

function Find(tree, names) {
    let node = tree;
    for (const name of names) {
        node = (node.nodes || []).find((n) => n.name === name);
        if (!node) return null;
    }
    return node;
}

async function Fetch(ci, node, relative) {
    for (const child of node.nodes || []) {
        const inner = relative ? relative + "/" + child.name : child.name;
        if (inner === ".jsdos") continue;
        if (child.nodes) {
            fs.mkdirSync(path.join(outDir, inner), {recursive: true});
            await Fetch(ci, child, inner);
        } else {
            fs.writeFileSync(path.join(outDir, inner), await ci.fsReadFile(inner));
        }
    }
}

async function Main() {
    require(path.join(dist, "emulators.js"));
    const emulators = global.emulators;
    emulators.pathPrefix = dist.endsWith("/") ? dist : dist + "/";
    let ci;
    try {
        ci = await emulators.dosboxXNode([{dosboxConf: Conf(), jsdosConf: {version: "8"}}, ...Entries(inDir)]);
    } catch (error) {
        console.log("DOSBox-X did not start: " + error);
        return 3;
    }
    const deadline = Date.now() + timeoutMs;
    let done = false;
    while (!done && Date.now() < deadline) {
        done = Find(await ci.fsTree(), ["E", "DONE.TXT"]) !== null;
        if (!done) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (done) await Fetch(ci, await ci.fsTree(), "");
    await ci.exit();
    return done ? 0 : 2;
}

Main().then((status) => process.exit(status), (error) => {
    console.log(String(error));
    process.exit(3);
});
