"""Reads what tarnwick-blob exported with Python's cryptography, an
implementation of its own, and prints what the test compares: the public
key's SubjectPublicKeyInfo SHA-256 and its RFC 7638 JWK thumbprint, computed
here from the numbers the library read.

    cryptography_check.py PEM_OR_DER_FILE [JWK_FILE]

With a JWK file, its public members must give the same key. Exit status 0
when every file loads, 1 otherwise."""

import base64
import hashlib
import json
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa


def load(data):
    pem = data.lstrip().startswith(b"-----BEGIN")
    private_loader = (serialization.load_pem_private_key if pem
                      else serialization.load_der_private_key)
    public_loader = (serialization.load_pem_public_key if pem
                     else serialization.load_der_public_key)
    try:
        return private_loader(data, password=None).public_key()
    except ValueError:
        return public_loader(data)


def b64url(number, size=None):
    size = size or max(1, (number.bit_length() + 7) // 8)
    return base64.urlsafe_b64encode(number.to_bytes(size, "big")).rstrip(b"=").decode()


def thumbprint(key):
    numbers = key.public_numbers()
    if isinstance(key, rsa.RSAPublicKey):
        members = {"e": b64url(numbers.e), "kty": "RSA", "n": b64url(numbers.n)}
    else:
        size = (key.curve.key_size + 7) // 8
        crv = {"secp256r1": "P-256", "secp384r1": "P-384", "secp521r1": "P-521"}[key.curve.name]
        members = {"crv": crv, "kty": "EC", "x": b64url(numbers.x, size),
                   "y": b64url(numbers.y, size)}
    canonical = json.dumps(members, sort_keys=True, separators=(",", ":")).encode()
    return base64.urlsafe_b64encode(hashlib.sha256(canonical).digest()).rstrip(b"=").decode()


def from_jwk(text):
    jwk = json.loads(text)
    number = lambda name: int.from_bytes(base64.urlsafe_b64decode(jwk[name] + "=="), "big")
    if jwk["kty"] == "RSA":
        return rsa.RSAPublicNumbers(number("e"), number("n")).public_key()
    curve = {"P-256": ec.SECP256R1(), "P-384": ec.SECP384R1(), "P-521": ec.SECP521R1()}[jwk["crv"]]
    return ec.EllipticCurvePublicNumbers(number("x"), number("y"), curve).public_key()


def main():
    with open(sys.argv[1], "rb") as file:
        key = load(file.read())
    spki = key.public_bytes(serialization.Encoding.DER,
                            serialization.PublicFormat.SubjectPublicKeyInfo)
    print("spki sha256:", hashlib.sha256(spki).hexdigest())
    print("jwk thumbprint:", thumbprint(key))
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="ascii") as file:
            if from_jwk(file.read()).public_numbers() != key.public_numbers():
                print("the JWK holds another key")
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
