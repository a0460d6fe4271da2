"""Reads one e-mail on stdin with Python's own parser and prints what a mail reader shows, as JSON."""

import base64
import email
import email.policy
import email.utils
import json
import sys

message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
name, address = email.utils.parseaddr(str(message["From"]))
out = {
    "from_name": name,
    "from_address": address,
    "to": str(message["To"]),
    "subject": str(message["Subject"]),
    "body": None,
    "attachments": [],
}
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_content_disposition() == "attachment":
        out["attachments"].append({
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "base64": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    elif part.get_content_type() == "text/plain" and out["body"] is None:
        out["body"] = part.get_content()
print(json.dumps(out))
