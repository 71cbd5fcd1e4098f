// At-rest protection of secrets stored for the current user (the run's pass phrase in pending
// state files): AES-256-GCM under a per-user 32-byte key kept in a 0600 file in the XDG config
// folder, written as "ztprot:1:" followed by Base64 of nonce, ciphertext and tag.
#pragma once

#include <QString>

namespace zentrel {
namespace ProtectedText {

// The protected form; empty when the key cannot be had (the caller then stores nothing).
QString protect(const QString &plain);
// Accepts the protected form and, from older files, plain text. False when a protected value
// does not open (another user's key, a damaged value); plain is then empty.
bool unprotect(const QString &stored, QString &plain);
bool isProtected(const QString &stored);

// The key file's path ($XDG_CONFIG_HOME/Halvorne/Zentrel/protection.key).
QString keyFilePath();

} // namespace ProtectedText
} // namespace zentrel
