// The portable AES-128 engine, bitsliced so that it runs in constant time.
//
// A block is held as eight 16-bit planes: plane p holds bit p of every state
// byte. The S-box becomes a fixed Boolean circuit evaluated on whole planes,
// and ShiftRows and MixColumns become shifts, rotations and masks by constant
// amounts: no memory address and no branch depends on key or data.
//
// Decryption works on eight blocks at once, in 128-bit vectors (compiled to the
// baseline SIMD registers): byte i of plane p holds bit p of state byte i of
// all eight blocks (block k in bit k). Each 32-bit lane is then one column with
// row r in its byte r, so moving rows is a lane rotation and moving columns a
// lane shuffle, and turning eight blocks into planes is one 8x8 bit transpose
// per byte position.
//
// CBC encryption is sequential, one block at a time on plain 16-bit planes, so
// its per-round cost is what counts. There the planes are row-major (bit 4r + c
// for row r, column c): moving a whole row is a 16-bit rotation. And the rounds
// are "fixsliced": ShiftRows is never carried out. After round k the planes hold
// the state with row r rotated back by k*r columns; MixColumns takes that into
// account by reading column c + n of the next row instead of column c (n = k mod
// 4), the round keys are stored pre-rotated the same way, and one fix-up after
// the last round restores the true layout.
#include <bit>
#include <cstring>
#include <initializer_list>

#include "crypto/aes_engines.h"
#include "foundation/secret.h"

namespace corvex::aes_engine {
namespace {

// Lane and byte order inside the vectors and words below are those of a
// little-endian machine (every target of the library).
static_assert(std::endian::native == std::endian::little, "the bitsliced engine assumes little-endian memory");

typedef std::uint32_t Vec4 __attribute__((vector_size(16)));

inline Vec4 Splat(std::uint32_t v) { return Vec4{v, v, v, v}; }

inline Vec4 LoadVec(const std::uint8_t* p) {
    Vec4 v;
    std::memcpy(&v, p, 16);
    return v;
}

inline void StoreVec(std::uint8_t* p, Vec4 v) { std::memcpy(p, &v, 16); }

// The S-box without its affine constant (x -> M * x^-1, with M the linear part
// of the affine map; the constant 0x63 is folded into the round keys). This is
// the 113-gate circuit of Boyar and Peralta: a linear input layer, a shared
// nonlinear middle computing the inverse in a tower field, a linear output layer.
// q[0] is the least significant bit.
template <class W>
__attribute__((always_inline)) inline void SBoxCore(W q[8]) {
    const W x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];

    const W y14 = x3 ^ x5, y13 = x0 ^ x6, y9 = x0 ^ x3, y8 = x0 ^ x5;
    const W t0 = x1 ^ x2;
    const W y1 = t0 ^ x7, y4 = y1 ^ x3, y12 = y13 ^ y14, y2 = y1 ^ x0, y5 = y1 ^ x6;
    const W y3 = y5 ^ y8;
    const W t1 = x4 ^ y12;
    const W y15 = t1 ^ x5, y20 = t1 ^ x1;
    const W y6 = y15 ^ x7, y10 = y15 ^ t0, y11 = y20 ^ y9;
    const W y7 = x7 ^ y11, y17 = y10 ^ y11, y19 = y10 ^ y8, y16 = t0 ^ y11;
    const W y21 = y13 ^ y16, y18 = x0 ^ y16;

    const W t2 = y12 & y15, t3 = y3 & y6, t4 = t3 ^ t2, t5 = y4 & x7, t6 = t5 ^ t2;
    const W t7 = y13 & y16, t8 = y5 & y1, t9 = t8 ^ t7, t10 = y2 & y7, t11 = t10 ^ t7;
    const W t12 = y9 & y11, t13 = y14 & y17, t14 = t13 ^ t12, t15 = y8 & y10, t16 = t15 ^ t12;
    const W t17 = t4 ^ t14, t18 = t6 ^ t16, t19 = t9 ^ t14, t20 = t11 ^ t16;
    const W t21 = t17 ^ y20, t22 = t18 ^ y19, t23 = t19 ^ y21, t24 = t20 ^ y18;

    const W t25 = t21 ^ t22, t26 = t21 & t23, t27 = t24 ^ t26, t28 = t25 & t27, t29 = t28 ^ t22;
    const W t30 = t23 ^ t24, t31 = t22 ^ t26, t32 = t31 & t30, t33 = t32 ^ t24, t34 = t23 ^ t33;
    const W t35 = t27 ^ t33, t36 = t24 & t35, t37 = t36 ^ t34, t38 = t27 ^ t36, t39 = t29 & t38;
    const W t40 = t25 ^ t39;

    const W t41 = t40 ^ t37, t42 = t29 ^ t33, t43 = t29 ^ t40, t44 = t33 ^ t37, t45 = t42 ^ t41;
    const W z0 = t44 & y15, z1 = t37 & y6, z2 = t33 & x7, z3 = t43 & y16, z4 = t40 & y1, z5 = t29 & y7;
    const W z6 = t42 & y11, z7 = t45 & y17, z8 = t41 & y10, z9 = t44 & y12, z10 = t37 & y3, z11 = t33 & y4;
    const W z12 = t43 & y13, z13 = t40 & y5, z14 = t29 & y2, z15 = t42 & y9, z16 = t45 & y14, z17 = t41 & y8;

    const W t46 = z15 ^ z16, t47 = z10 ^ z11, t48 = z5 ^ z13, t49 = z9 ^ z10, t50 = z2 ^ z12;
    const W t51 = z2 ^ z5, t52 = z7 ^ z8, t53 = z0 ^ z3, t54 = z6 ^ z7, t55 = z16 ^ z17;
    const W t56 = z12 ^ t48, t57 = t50 ^ t53, t58 = z4 ^ t46, t59 = z3 ^ t54, t60 = t46 ^ t57;
    const W t61 = z14 ^ t57, t62 = t52 ^ t58, t63 = t49 ^ t58, t64 = z4 ^ t59, t65 = t61 ^ t62;
    const W t66 = z1 ^ t63, t67 = t64 ^ t65;

    const W s3 = t53 ^ t66;
    q[7] = t59 ^ t63;  // s0
    q[6] = t64 ^ s3;   // s1 (without its NOT)
    q[5] = t55 ^ t67;  // s2 (without its NOT)
    q[4] = s3;
    q[3] = t51 ^ t66;  // s4
    q[2] = t47 ^ t65;  // s5
    q[1] = t56 ^ t62;  // s6 (without its NOT)
    q[0] = t48 ^ t60;  // s7 (without its NOT)
}

// The linear part of the inverse affine map: bit i of the result is bits
// i+2, i+5 and i+7 (mod 8) of the input.
template <class W>
void InverseAffineLinear(W q[8]) {
    W in[8];
    for (int i = 0; i < 8; ++i) in[i] = q[i];
    for (int i = 0; i < 8; ++i) q[i] = in[(i + 2) % 8] ^ in[(i + 5) % 8] ^ in[(i + 7) % 8];
}

// InvSubBytes for a state already XOR-ed with 0x63 (folded into the round key):
// inverse(L(y ^ 0x63)) = L(M * inverse(L(y ^ 0x63))) = L(SBoxCore(L(y ^ 0x63))).
template <class W>
void InvSBoxCore(W q[8]) {
    InverseAffineLinear(q);
    SBoxCore(q);
    InverseAffineLinear(q);
}

// Eight-block planes: row r of column c is byte r of lane c.

// Inverse ShiftRows: row r moves right by r columns, so column c takes its
// row-r byte from column c - r.
inline Vec4 InvShiftRowsPlane(Vec4 x) {
    return (x & Splat(0x000000ff)) | (__builtin_shufflevector(x, x, 3, 0, 1, 2) & Splat(0x0000ff00)) |
           (__builtin_shufflevector(x, x, 2, 3, 0, 1) & Splat(0x00ff0000)) |
           (__builtin_shufflevector(x, x, 1, 2, 3, 0) & Splat(0xff000000));
}

// Each byte takes the byte one (two) rows further down its column, cyclically.
inline Vec4 RotateRows1(Vec4 x) { return (x >> 8) | (x << 24); }
inline Vec4 RotateRows2(Vec4 x) { return (x >> 16) | (x << 16); }

// MixColumns on eight-block planes: out_r = 2 x_r ^ 3 x_{r+1} ^ x_{r+2} ^ x_{r+3}
//                   = 2 a_r ^ x_{r+1} ^ a_{r+2}   with a = x ^ (x one row down).
// Doubling in bit planes shifts the planes up by one and folds plane 7 into
// planes 0, 1, 3 and 4 (the reduction polynomial 0x11b).
inline void MixColumns(Vec4 q[8]) {
    Vec4 down[8], a[8];
    for (int i = 0; i < 8; ++i) {
        down[i] = RotateRows1(q[i]);
        a[i] = q[i] ^ down[i];
    }
    q[0] = a[7] ^ down[0] ^ RotateRows2(a[0]);
    q[1] = a[0] ^ a[7] ^ down[1] ^ RotateRows2(a[1]);
    q[2] = a[1] ^ down[2] ^ RotateRows2(a[2]);
    q[3] = a[2] ^ a[7] ^ down[3] ^ RotateRows2(a[3]);
    q[4] = a[3] ^ a[7] ^ down[4] ^ RotateRows2(a[4]);
    q[5] = a[4] ^ down[5] ^ RotateRows2(a[5]);
    q[6] = a[5] ^ down[6] ^ RotateRows2(a[6]);
    q[7] = a[6] ^ down[7] ^ RotateRows2(a[7]);
}

// InvMixColumns = MixColumns after the circulant (5, 0, 4, 0):
// x_r ^ 4 (x_r ^ x_{r+2}). Multiplying by 4 is doubling twice.
inline void InvMixColumns(Vec4 q[8]) {
    Vec4 u[8];
    for (int i = 0; i < 8; ++i) u[i] = q[i] ^ RotateRows2(q[i]);
    // u * 2
    Vec4 d[8] = {u[7], u[0] ^ u[7], u[1], u[2] ^ u[7], u[3] ^ u[7], u[4], u[5], u[6]};
    // (u * 2) * 2
    q[0] ^= d[7];
    q[1] ^= d[0] ^ d[7];
    q[2] ^= d[1];
    q[3] ^= d[2] ^ d[7];
    q[4] ^= d[3] ^ d[7];
    q[5] ^= d[4];
    q[6] ^= d[5];
    q[7] ^= d[6];
    MixColumns(q);
}

template <class W>
inline void AddRoundKey(W q[8], const W key[8]) {
    for (int i = 0; i < 8; ++i) q[i] ^= key[i];
}

inline void InvShiftRows(Vec4 q[8]) {
    for (int i = 0; i < 8; ++i) q[i] = InvShiftRowsPlane(q[i]);
}

inline void AddRoundKeyMasks(Vec4 q[8], const std::uint8_t masks[8][16]) {
    for (int p = 0; p < 8; ++p) q[p] ^= LoadVec(masks[p]);
}

// The equivalent inverse cipher: the round structure of encryption with the
// inverse steps and the decryption schedule (InvMixColumns applied to its inner
// keys), on eight blocks.
void DecryptPlanes(Vec4 q[8], const std::uint8_t masks[11][8][16]) {
    AddRoundKeyMasks(q, masks[10]);
    for (int r = 9; r >= 1; --r) {
        InvSBoxCore(q);
        InvShiftRows(q);
        InvMixColumns(q);
        AddRoundKeyMasks(q, masks[r]);
    }
    InvSBoxCore(q);
    InvShiftRows(q);
    AddRoundKeyMasks(q, masks[0]);
}

template <int shift>
inline void SwapMove(Vec4& a, Vec4& b, std::uint32_t mask) {
    const Vec4 t = ((a >> shift) ^ b) & Splat(mask);
    b ^= t;
    a ^= t << shift;
}

// For every byte position, transposes the 8x8 bit matrix (block, bit): eight
// loaded blocks become eight planes and back (it is its own inverse).
inline void Orthogonalize(Vec4 x[8]) {
    for (int i : {0, 2, 4, 6}) SwapMove<1>(x[i], x[i + 1], 0x55555555);
    for (int i : {0, 1, 4, 5}) SwapMove<2>(x[i], x[i + 2], 0x33333333);
    for (int i : {0, 1, 2, 3}) SwapMove<4>(x[i], x[i + 4], 0x0f0f0f0f);
}

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Transposes the 8x8 bit matrix in a word: bit 8j + b <-> bit 8b + j.
inline std::uint64_t Transpose8x8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00aa00aa00aa00aaULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000cccc0000ccccULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000f0f0f0f0ULL;
    x ^= t ^ (t << 28);
    return x;
}

// Planes from the two halves of a block: after the bit transposes, byte p of
// `low` holds plane p's bits for bytes 0-7 and byte p of `high` for 8-15.
inline void WordsToPlanes(std::uint64_t low, std::uint64_t high, std::uint16_t planes[8]) {
    low = Transpose8x8(low);
    high = Transpose8x8(high);
    for (int p = 0; p < 8; ++p) {
        planes[p] = static_cast<std::uint16_t>((low >> (8 * p) & 0xff) | (high >> (8 * p) & 0xff) << 8);
    }
}

inline void PlanesToWords(const std::uint16_t planes[8], std::uint64_t& low, std::uint64_t& high) {
    low = 0;
    high = 0;
    for (int p = 0; p < 8; ++p) {
        low |= static_cast<std::uint64_t>(planes[p] & 0xff) << (8 * p);
        high |= static_cast<std::uint64_t>(planes[p] >> 8) << (8 * p);
    }
    low = Transpose8x8(low);
    high = Transpose8x8(high);
}

// Column-major planes: bit i is state byte i.
inline void ToPlanes(const std::uint8_t block[16], std::uint16_t planes[8]) {
    WordsToPlanes(Load64(block), Load64(block + 8), planes);
}

inline void FromPlanes(const std::uint16_t planes[8], std::uint8_t block[16]) {
    std::uint64_t low, high;
    PlanesToWords(planes, low, high);
    Store64(block, low);
    Store64(block + 8, high);
}

// Transposes the 4x4 byte matrix of a block (column-major <-> row-major): first
// swap 2x2 quarters between the halves, then bytes within each half. Its own
// inverse.
inline void TransposeBytes4x4(std::uint64_t& low, std::uint64_t& high) {
    std::uint64_t t = ((low >> 16) ^ high) & 0x0000ffff0000ffffULL;
    high ^= t;
    low ^= t << 16;
    t = ((low >> 24) ^ low) & 0x00000000ff00ff00ULL;
    low ^= t ^ (t << 24);
    t = ((high >> 24) ^ high) & 0x00000000ff00ff00ULL;
    high ^= t ^ (t << 24);
}

// ---- Fixsliced one-block encryption on row-major planes ----
//
// Row-major planes: bit 4r + c is the byte of row r, column c. Each 16-bit
// plane is kept twice in a 32-bit word (in both halves): a 32-bit rotation of
// that word is then a 16-bit rotation of the plane, and every operation stays
// at the processor's natural width.
using Plane2 = std::uint32_t;

inline Plane2 Twice(std::uint32_t pattern16) { return pattern16 * 0x00010001u; }

inline void ToRowPlanes(const std::uint8_t block[16], Plane2 planes[8]) {
    std::uint64_t low = Load64(block), high = Load64(block + 8);
    TransposeBytes4x4(low, high);
    std::uint16_t single[8];
    WordsToPlanes(low, high, single);
    for (int p = 0; p < 8; ++p) planes[p] = Twice(single[p]);
}

inline void FromRowPlanes(const Plane2 planes[8], std::uint8_t block[16]) {
    std::uint16_t single[8];
    for (int p = 0; p < 8; ++p) single[p] = static_cast<std::uint16_t>(planes[p]);
    std::uint64_t low, high;
    PlanesToWords(single, low, high);
    TransposeBytes4x4(low, high);
    Store64(block, low);
    Store64(block + 8, high);
}

inline Plane2 Rotr(Plane2 x, int k) { return std::rotr(x, k); }

// Each byte takes the byte `rows` rows down and `cols` columns right, both
// cyclic. Bits 4r + c: a rotation by 4 rows + cols serves the columns that do
// not wrap within their row, one by 4 rows + cols - 4 those that do.
template <int rows, int cols>
inline Plane2 TakeFrom(Plane2 x) {
    if constexpr (cols == 0) {
        return Rotr(x, 4 * rows);
    } else {
        constexpr Plane2 kNoWrap = ((1u << (4 - cols)) - 1) * 0x11111111u;
        return (Rotr(x, (4 * rows + cols) % 16) & kNoWrap) | (Rotr(x, (4 * rows + cols - 4) % 16) & ~kNoWrap);
    }
}

// MixColumns for planes whose row r lags n*r columns behind the true state:
// the byte "one row down in the same column" sits one row down and n columns
// right. Same formula as MixColumns, with that neighbour.
template <int n>
inline void MixColumnsFixsliced(Plane2 q[8]) {
    Plane2 down[8], a[8];
    for (int i = 0; i < 8; ++i) {
        down[i] = TakeFrom<1, n>(q[i]);
        a[i] = q[i] ^ down[i];
    }
    auto two_down = [](Plane2 x) { return TakeFrom<2, (2 * n) % 4>(x); };
    q[0] = a[7] ^ down[0] ^ two_down(a[0]);
    q[1] = a[0] ^ a[7] ^ down[1] ^ two_down(a[1]);
    q[2] = a[1] ^ down[2] ^ two_down(a[2]);
    q[3] = a[2] ^ a[7] ^ down[3] ^ two_down(a[3]);
    q[4] = a[3] ^ a[7] ^ down[4] ^ two_down(a[4]);
    q[5] = a[4] ^ down[5] ^ two_down(a[5]);
    q[6] = a[5] ^ down[6] ^ two_down(a[6]);
    q[7] = a[6] ^ down[7] ^ two_down(a[7]);
}

template <int round>
inline void EncryptRound(Plane2 q[8], const Plane2 keys[11][8]) {
    SBoxCore(q);
    MixColumnsFixsliced<round % 4>(q);
    AddRoundKey(q, keys[round]);
}

void EncryptBlockFixsliced(Plane2 q[8], const Plane2 keys[11][8]) {
    AddRoundKey(q, keys[0]);
    EncryptRound<1>(q, keys);
    EncryptRound<2>(q, keys);
    EncryptRound<3>(q, keys);
    EncryptRound<4>(q, keys);
    EncryptRound<5>(q, keys);
    EncryptRound<6>(q, keys);
    EncryptRound<7>(q, keys);
    EncryptRound<8>(q, keys);
    EncryptRound<9>(q, keys);
    SBoxCore(q);
    AddRoundKey(q, keys[10]);
    // Ten ShiftRows were left out; ten is two modulo four: rows 1 and 3 move
    // two columns, rows 0 and 2 stay.
    for (int i = 0; i < 8; ++i) {
        const Plane2 x = q[i];
        q[i] = (x & Twice(0x0f0f)) | ((x >> 2) & Twice(0x3030)) | ((x << 2) & Twice(0xc0c0));
    }
}

// Round key k as the fixsliced encryption adds it: row r rotated back by
// k*r columns, in row-major planes.
void FixslicedKeyPlanes(const std::uint8_t key[16], int round, Plane2 planes[8]) {
    std::uint8_t rows[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[4 * r + c] = key[4 * ((c - round * r % 4 + 4) % 4) + r];
    std::uint16_t single[8];
    WordsToPlanes(Load64(rows), Load64(rows + 8), single);
    for (int p = 0; p < 8; ++p) planes[p] = Twice(single[p]);
    SecureWipe(rows, sizeof rows);
    SecureWipe(single, sizeof single);
}

constexpr std::size_t kBatchBlocks = 8;

// Plane masks of a decryption round key: byte i of plane p is all ones when
// bit p of key byte i is set, for all eight blocks at once.
void DecryptionKeyMasks(const std::uint8_t key[16], bool fold_affine_constant, std::uint8_t masks[8][16]) {
    for (int p = 0; p < 8; ++p) {
        for (int i = 0; i < 16; ++i) {
            const unsigned byte = key[i] ^ (fold_affine_constant ? 0x63u : 0u);
            masks[p][i] = static_cast<std::uint8_t>(0u - ((byte >> p) & 1u));
        }
    }
}

}  // namespace

void PrepareKeyPlanes(TAesRoundKeys& keys) {
    for (int r = 0; r <= 10; ++r) {
        // Encryption substitutes before adding round keys 1 to 10, decryption
        // after adding round keys 10 down to 1: the S-box constant 0x63 (bits
        // 0, 1, 5 and 6 of every byte) goes into those keys.
        FixslicedKeyPlanes(keys.encrypt[r], r, keys.encrypt_planes[r]);
        if (r >= 1) {
            for (int p : {0, 1, 5, 6}) keys.encrypt_planes[r][p] = ~keys.encrypt_planes[r][p];
        }
        DecryptionKeyMasks(keys.decrypt[r], r >= 1, keys.decrypt_masks[r]);
    }
}

void SubWord(std::uint8_t bytes[4]) {
    std::uint8_t block[16] = {bytes[0], bytes[1], bytes[2], bytes[3]};
    std::uint16_t q[8];
    ToPlanes(block, q);
    SBoxCore(q);
    for (int p : {0, 1, 5, 6}) q[p] = static_cast<std::uint16_t>(~q[p]);  // the affine constant 0x63
    FromPlanes(q, block);
    std::memcpy(bytes, block, 4);
    SecureWipe(block, sizeof block);
    SecureWipe(q, sizeof q);
}

void PortableEncryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                        std::size_t blocks) {
    // Block i needs block i-1's cipher text: one block at a time. The chaining
    // XOR happens on planes, so the cipher text never goes back to bytes and in.
    Plane2 chain[8], q[8];
    ToRowPlanes(iv, chain);
    for (std::size_t i = 0; i < blocks; ++i, data += 16) {
        ToRowPlanes(data, q);
        for (int p = 0; p < 8; ++p) q[p] ^= chain[p];
        EncryptBlockFixsliced(q, keys.encrypt_planes);
        FromRowPlanes(q, data);
        std::memcpy(chain, q, sizeof chain);
    }
    SecureWipe(q, sizeof q);
    SecureWipe(chain, sizeof chain);
}

void PortableDecryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                        std::size_t blocks) {
    Vec4 chain = LoadVec(iv);
    Vec4 cipher[kBatchBlocks], q[kBatchBlocks];
    std::uint8_t padded[16 * kBatchBlocks];
    while (blocks > 0) {
        const std::size_t count = blocks < kBatchBlocks ? blocks : kBatchBlocks;
        const std::uint8_t* in = data;
        if (count < kBatchBlocks) {
            // A short last batch runs on a zero-padded copy; the padding is discarded.
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, data, 16 * count);
            in = padded;
        }
        for (std::size_t k = 0; k < kBatchBlocks; ++k) q[k] = cipher[k] = LoadVec(in + 16 * k);
        Orthogonalize(q);
        DecryptPlanes(q, keys.decrypt_masks);
        Orthogonalize(q);
        StoreVec(data, q[0] ^ chain);
        for (std::size_t k = 1; k < count; ++k) StoreVec(data + 16 * k, q[k] ^ cipher[k - 1]);
        chain = cipher[count - 1];
        data += 16 * count;
        blocks -= count;
    }
    SecureWipe(q, sizeof q);
    SecureWipe(padded, sizeof padded);
}

}  // namespace corvex::aes_engine
