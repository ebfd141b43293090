// sorting: a quicksort and a comparator sort of integers. Size: N (elements).
'use strict';
const N = 1000000;

let seed = 7;
function rnd() {
  seed = (seed * 16807) % 2147483647;
  return seed;
}

function quickSort(a, lo, hi) {
  while (lo < hi) {
    const pivot = a[(lo + hi) >> 1];
    let i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        const t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    if (j - lo < hi - i) {
      quickSort(a, lo, j);
      lo = i;
    } else {
      quickSort(a, i, hi);
      hi = j;
    }
  }
}

function byLastDigits(l, r) {
  const d = (l % 1000) - (r % 1000);
  return d === 0 ? l - r : d;
}

function report(name, a, ordered) {
  let checksum = 0;
  for (let i = 0; i < a.length; i++) checksum = (checksum * 31 + a[i]) % 1000003;
  return `${name}: ordered ${ordered ? 'True' : 'False'}, checksum ${checksum}, first ${a[0]}, last ${a[a.length - 1]}`;
}

const a = [];
for (let i = 0; i < N; i++) a.push(rnd() % 1000000);
const b = a.slice();

quickSort(a, 0, a.length - 1);
let ordered = true;
for (let i = 1; i < a.length; i++) if (a[i - 1] > a[i]) ordered = false;
console.log(report('quicksort', a, ordered));

b.sort(byLastDigits);
ordered = true;
for (let i = 1; i < b.length; i++) if (byLastDigits(b[i - 1], b[i]) > 0) ordered = false;
console.log(report('comparator sort', b, ordered));
