// Reads a playlist with the npm package iptv-playlist-parser, used as a black box through its
// documented parse(text). The file's bytes are read first; each run then decodes them as
// UTF-8 and parses them, as the reader it is compared with starts from the bytes too. The
// first run warms the JIT and is not counted. Prints the fastest and the median run in
// milliseconds and the number of items, as JSON.
//
//   node parse-playlist.js <folder with node_modules> <playlist> [runs]
const fs = require('fs');
const path = require('path');

const parser = require(path.join(process.argv[2], 'node_modules', 'iptv-playlist-parser'));
const bytes = fs.readFileSync(process.argv[3]);
const runs = Number(process.argv[4] || 5);
const times = [];
let items = 0;
for (let i = 0; i <= runs; ++i) {
    const start = process.hrtime.bigint();
    const result = parser.parse(bytes.toString('utf8'));
    const end = process.hrtime.bigint();
    items = result.items.length;
    if (i > 0)
        times.push(Number(end - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ min: times[0], median: times[Math.floor(times.length / 2)], items: items }));
