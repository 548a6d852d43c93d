// Four in-place sorts of a real array into ascending order, two of which carry a parallel
// integer array along so that a permutation or a tag follows its key.
//
// Arrays are numbered from 1, as the callers' arrays are: every array argument points at
// element 1, so A(i) is a[i - 1]. Nothing happens for n <= 0. No work storage is used.
//
//   trins, trinsi   straight insertion: for i = 2..n the key A(i) (with its companion) is
//                   taken out, the elements before it that are strictly greater move one
//                   place up, and the key goes into the freed place. Equal keys keep their
//                   order (the sort is stable).
//   trishl, trishi  diminishing-increment exchange sort: the gap starts at n and is halved
//                   (integer division) before each pass, for trunc(log2 n) passes (counted
//                   by halving, so powers of two get their full count), the last one with
//                   gap 1. In a pass with gap g, for j = 1..n-g: from i = j, while
//                   A(i) >= A(i+g) the two (with their companions) are exchanged and i
//                   goes down by g, until A(i) < A(i+g) or i < 1. Equal keys are exchanged
//                   too, so their order is not kept; the final pass leaves the array sorted.
#pragma once

namespace curves {

void trins(int n, float* a);
void trinsi(int n, float* a, int* b);
void trishl(int n, float* a);
void trishi(int n, float* a, int* b);

// The number of passes of trishl / trishi for n elements: trunc(log2 n), 0 for n <= 1.
int exchange_sort_passes(int n);

}  // namespace curves
