// wordcount: strings and a hash table written in the program. Size: N (words).
'use strict';
const N = 400000;
const MODULUS = 16777213;

let seed = 42;
function rnd(n) {
  seed = (seed * 16807) % 2147483647;
  return seed % n;
}

function nextWord() {
  const len = 1 + rnd(3) + rnd(4);
  let w = '';
  for (let i = 0; i < len; i++) w += String.fromCharCode(97 + rnd(12));
  return w;
}

class Entry {
  constructor(key, hash, next) {
    this.key = key;
    this.hash = hash;
    this.count = 1;
    this.next = next;
  }
}

class HashTable {
  constructor(capacity) {
    this.buckets = new Array(capacity).fill(null);
    this.count = 0;
  }
  static hash(s) {
    let h = 0;
    for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % MODULUS;
    return h;
  }
  grow() {
    const old = this.buckets;
    const size = old.length * 2;
    const buckets = new Array(size).fill(null);
    for (let i = 0; i < old.length; i++) {
      let e = old[i];
      while (e !== null) {
        const next = e.next;
        const b = e.hash % size;
        e.next = buckets[b];
        buckets[b] = e;
        e = next;
      }
    }
    this.buckets = buckets;
  }
  find(s) {
    for (let e = this.buckets[HashTable.hash(s) % this.buckets.length]; e !== null; e = e.next)
      if (e.key === s) return e;
    return null;
  }
  add(s) {
    const h = HashTable.hash(s);
    const b = h % this.buckets.length;
    for (let e = this.buckets[b]; e !== null; e = e.next) {
      if (e.key === s) {
        e.count++;
        return;
      }
    }
    this.buckets[b] = new Entry(s, h, this.buckets[b]);
    this.count++;
    if (this.count > this.buckets.length) this.grow();
  }
}

const table = new HashTable(16);
for (let i = 0; i < N; i++) table.add(nextWord());

let best = null, checksum = 0;
for (let i = 0; i < table.buckets.length; i++) {
  for (let e = table.buckets[i]; e !== null; e = e.next) {
    checksum = (checksum * 31 + e.count * e.key.length) % 1000003;
    if (best === null || e.count > best.count || (e.count === best.count && e.key < best.key)) best = e;
  }
}

let hits = 0;
for (let i = 0; i < N / 2; i++) {
  const e = table.find(nextWord());
  if (e !== null) hits += e.count;
}

console.log(`distinct ${table.count}, buckets ${table.buckets.length}, most frequent ${best.key} ${best.count}, checksum ${checksum}, hits ${hits}`);
