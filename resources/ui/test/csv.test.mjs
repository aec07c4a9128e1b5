import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvCell, toCsv } from '../js/csv.js';

test('cells a spreadsheet would run as formulas get an apostrophe; quoting', () => {
  const cases = [['plain', 'plain'], ['=1+1', "'=1+1"], ['+82 10', "'+82 10"], ['-5', "'-5"], ['@SUM(A1)', "'@SUM(A1)"],
    ['\tx', "'\tx"], ['\rx', `"'\rx"`], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['line\nbreak', '"line\nbreak"'],
    [null, ''], [3, '3'], ['한글', '한글'], ['=cmd|"/c calc"!A1', `"'=cmd|""/c calc""!A1"`]];
  for (const [input, want] of cases) assert.equal(csvCell(input), want, JSON.stringify(input));
  assert.equal(toCsv([['a', 'b'], ['=x', '']]), "a,b\r\n'=x,\r\n");
});
