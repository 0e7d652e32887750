// Runs the Khronos glTF validator over every .glb file below the given folders.
// Exits 1 when any file has an error.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

function collect(dir, out) {
  if (!fs.existsSync(dir)) return;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) collect(p, out);
    else if (entry.isFile() && entry.name.toLowerCase().endsWith('.glb')) out.push(p);
  }
}

// Files whose names start with "invalid-" are written on purpose by tests of
// broken input and are not checked.
async function main() {
  const files = [];
  for (const dir of process.argv.slice(2)) collect(dir, files);
  const checked = files.filter((f) => !path.basename(f).startsWith('invalid-')).sort();
  let failed = 0;
  for (const file of checked) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    let report;
    try {
      report = await validator.validateBytes(bytes, { maxIssues: 50, writeTimestamp: false });
    } catch (e) {
      console.log(`glTF validator: ${file}: ${e}`);
      failed++;
      continue;
    }
    const errors = report.issues.numErrors;
    if (errors > 0) {
      failed++;
      console.log(`glTF validator: ${file}: ${errors} error(s)`);
      for (const m of report.issues.messages.filter((m) => m.severity === 0)) {
        console.log(`  ${m.code} ${m.pointer || ''} ${m.message}`);
      }
    }
  }
  console.log(`glTF validator: ${checked.length} GLB file(s) checked, ${failed} with errors.`);
  process.exit(failed > 0 ? 1 : 0);
}
main();
