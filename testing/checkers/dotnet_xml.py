"""Writes a PEM private key as .NET's RSAKeyValue XML, as RSA.ToXmlString(true)
does: standard base64, D as long as the modulus, P, Q, DP, DQ and InverseQ
half as long, with their leading zeros; with --public, Modulus and Exponent
only. Also reads such XML back and prints the lengths of its members.

    dotnet_xml.py write KEY.pem [--public]
    dotnet_xml.py lengths FILE.xml"""

import base64
import re
import sys

from cryptography.hazmat.primitives import serialization


def b64(number, length):
    return base64.b64encode(number.to_bytes(length, "big")).decode()


def write(path, public):
    key = serialization.load_pem_private_key(open(path, "rb").read(), None)
    numbers = key.private_numbers()
    size = (key.key_size + 7) // 8
    half = (size + 1) // 2
    e = numbers.public_numbers.e
    parts = ["<RSAKeyValue>",
             "<Modulus>" + b64(numbers.public_numbers.n, size) + "</Modulus>",
             "<Exponent>" + b64(e, (e.bit_length() + 7) // 8) + "</Exponent>"]
    if not public:
        for name, value, length in (("P", numbers.p, half), ("Q", numbers.q, half),
                                    ("DP", numbers.dmp1, half), ("DQ", numbers.dmq1, half),
                                    ("InverseQ", numbers.iqmp, half), ("D", numbers.d, size)):
            parts.append("<%s>%s</%s>" % (name, b64(value, length), name))
    parts.append("</RSAKeyValue>")
    sys.stdout.write("".join(parts))


def lengths(path):
    text = open(path).read()
    for name, value in re.findall(r"<(\w+)>([^<]*)</\1>", text):
        print(name, len(base64.b64decode(value, validate=True)))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], "--public" in sys.argv[3:])
    else:
        lengths(sys.argv[2])
