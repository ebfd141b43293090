// The original position of a generated one, read through a source map by the
// source-map package (not by our own code, which wrote the map):
//   node sourcemap_position.js MAP LINE COLUMN   (line from 1, column from 0)
// prints "SOURCE LINE", or "null" when the position maps to nothing.
'use strict';
const fs = require('fs');
const sourceMap = require('source-map');

const [mapFile, line, column] = process.argv.slice(2);
const consumer = new sourceMap.SourceMapConsumer(JSON.parse(fs.readFileSync(mapFile, 'utf8')));
const pos = consumer.originalPositionFor({
  line: Number(line),
  column: Number(column),
  bias: sourceMap.SourceMapConsumer.GREATEST_LOWER_BOUND,
});
console.log(pos.source === null ? 'null' : pos.source + ' ' + pos.line);
