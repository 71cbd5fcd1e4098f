#!/usr/bin/env bash
# Makes the test-time certificates in FOLDER: a CA (ca.pem), a server certificate it signs for
# 127.0.0.1, 127.0.0.2 and localhost (server.pem, server.key), and a server certificate of a
# second CA that nobody trusts (unknown.pem, unknown.key).
set -euo pipefail
folder=${1:?usage: make_test_ca.sh FOLDER}
mkdir -p "$folder"
cd "$folder"
days=30
subject_alt="subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost"

make_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "/CN=Zentrel test $1" \
    -keyout "$1.key" -out "$1.pem" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

make_server() {  # name, ca
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$subject_alt" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$days" -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

make_ca ca
make_ca otherca
make_server server ca
make_server unknown otherca
rm -f otherca.key ca.srl otherca.srl
