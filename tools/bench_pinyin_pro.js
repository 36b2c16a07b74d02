// Throughput of pinyin-pro on the benchmark text, in one Node process, for
// comparison with BM_GbToPinyin_Varnisk. The text is made as the benchmark
// makes it: bench/data/maint-guide.zh-cn.txt repeated and cut at a line end
// to VARNISK_BENCH_BYTES bytes of UTF-8 (8 MiB by default). Loading and a
// warm-up run are not timed; then the text is converted line by line,
// REPEAT times (3 by default), with tone numbers and v for u-umlaut.
//
//   python3 tools/score_pinyin.py   (first; installs pinyin-pro into tools/.node/pinyin-pro)
//   node tools/bench_pinyin_pro.js
'use strict';
const fs = require('fs');
const path = require('path');
const { pinyin } = require(path.join(__dirname, '.node', 'pinyin-pro', 'node_modules', 'pinyin-pro'));

const size = Number(process.env.VARNISK_BENCH_BYTES || 8388608);
const repeat = Number(process.env.REPEAT || 3);
const source = fs.readFileSync(path.join(__dirname, '..', 'bench', 'data', 'maint-guide.zh-cn.txt'));
let text = Buffer.alloc(0);
while (text.length < size) {
  text = Buffer.concat([text, source]);
}
text = text.subarray(0, text.lastIndexOf(10, size - 1) + 1).toString('utf8');
const lines = text.split('\n');
const gbkBytes = [...text].reduce((n, ch) => n + (ch.codePointAt(0) < 0x80 ? 1 : 2), 0);

const convert = () => {
  let produced = 0;
  for (const line of lines) {
    produced += pinyin(line, { toneType: 'num', v: true, toneSandhi: false }).length;
  }
  return produced;
};
convert(); // warm-up
// Wall time and the process's CPU time, as Google Benchmark reports both.
const times = [];
const cpus = [];
for (let i = 0; i < repeat; ++i) {
  const start = process.hrtime.bigint();
  const cpu = process.cpuUsage();
  convert();
  const used = process.cpuUsage(cpu);
  times.push(Number(process.hrtime.bigint() - start) / 1e9);
  cpus.push((used.user + used.system) / 1e6);
}
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rate = (seconds) => (gbkBytes / seconds / 1048576).toFixed(2);
console.log(`pinyin-pro: ${lines.length} lines, ${Buffer.byteLength(text)} UTF-8 bytes ` +
            `(${gbkBytes} in GBK); median of ${repeat}: wall ${median(times).toFixed(3)} s ` +
            `(${rate(median(times))} MiB/s of GBK input), CPU ${median(cpus).toFixed(3)} s ` +
            `(${rate(median(cpus))} MiB/s)`);
