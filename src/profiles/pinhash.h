#pragma once
// PINs are kept as a salted slow hash, never in the clear. The stored text is
// "pbkdf2:1:<iterations>:<salt hex>:<hash hex>" (PBKDF2-HMAC-SHA256, a fresh random salt per
// PIN). A stored text without that prefix is a PIN from before hashing; it still checks and
// the store replaces it by its hash on the first correct entry.

#include <QString>

namespace pinhash {

constexpr int kIterations = 120000;

// The stored form of a new PIN.
QString hashPin(const QString &pin);
// True when the stored text is a hash of the current scheme.
bool isHashed(const QString &stored);
// Compares in constant time (for both hashed and old clear forms). False for an empty entry
// and for a hash with another iteration count than kIterations.
bool verifyPin(const QString &entered, const QString &stored);

} // namespace pinhash
