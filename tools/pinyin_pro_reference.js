// Prints, for each line of a UTF-8 file, the pinyin-pro reading of every Han
// character of the line, space-separated: tone numbers, v for u-umlaut,
// neutral tone 5, no tone sandhi. Usage: node pinyin_pro_reference.js FILE
// [surname]; with "surname" each line is read in the surname mode of names
// (surname: 'head').
'use strict';
const fs = require('fs');
const path = require('path');
const { pinyin } = require(path.join(__dirname, '.node', 'pinyin-pro', 'node_modules', 'pinyin-pro'));

const han = /^[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]$/u;
const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  const readings = [];
  const options = { toneType: 'num', type: 'all', v: true, toneSandhi: false };
  if (process.argv[3] === 'surname') {
    options.surname = 'head';
  }
  for (const item of pinyin(line, options)) {
    if (han.test(item.origin)) {
      readings.push(item.pinyin === '' ? '-' : item.pinyin.replace(/0$/, '5'));
    }
  }
  out.push(readings.join(' '));
}
process.stdout.write(out.join('\n'));
