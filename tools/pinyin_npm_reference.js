// Prints, for each line of a UTF-8 file, the reading the npm package `pinyin`
// gives every Han character of the line, space-separated, in the form of
// pinyin_pro_reference.js: tone numbers, v for u-umlaut, neutral tone 5, "-"
// for a character it has no reading for. Words are cut by Node's own
// Intl.Segmenter (ICU), which needs no further package.
// Usage: node pinyin_npm_reference.js FILE
'use strict';
const fs = require('fs');
const path = require('path');
const pinyin = require(path.join(__dirname, '.node', 'pinyin', 'node_modules', 'pinyin')).default;

const han = /^[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]$/u;
const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  const chars = [...line];
  const readings = [];
  let at = 0;
  // Text without readings comes back as one item, copied; each character
  // with a reading comes back as an item of its own.
  for (const [item] of pinyin(line, { style: pinyin.STYLE_TONE2, segment: 'Intl.Segmenter' })) {
    const copied = [...item];
    if (chars.slice(at, at + copied.length).join('') === item) {
      for (const ch of copied) {
        if (han.test(ch)) {
          readings.push('-');
        }
      }
      at += copied.length;
    } else {
      // Read characters outside the Han blocks (〇 ling2) are not scored.
      if (han.test(chars[at])) {
        const reading = item.replace(/ü/g, 'v');
        readings.push(/[1-4]$/.test(reading) ? reading : reading + '5');
      }
      at += 1;
    }
  }
  out.push(readings.join(' '));
}
process.stdout.write(out.join('\n'));
