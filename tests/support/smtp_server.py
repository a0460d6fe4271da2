"""A small SMTP server on 127.0.0.1 for the e-mail tests.

Prints its port on the first line of stdout, then serves until killed. Each message
received is written to <out>/<n>.eml, with its envelope in <out>/<n>.json.

  smtp_server.py --mode starttls|plain|implicit --out DIR [--cert PEM --key PEM]
                 [--user U --password P]
"""

import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="starttls")
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    count = [0]

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            base = os.path.join(args.out, str(count[0]))
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            login = session.auth_data
            with open(base + ".json", "w") as f:
                json.dump({
                    "mail_from": envelope.mail_from,
                    "rcpt_tos": envelope.rcpt_tos,
                    "login": login.decode() if isinstance(login, bytes) else login,
                    "tls": server.transport.get_extra_info("ssl_object") is not None,
                }, f)
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    def protocol():
        kwargs = dict(hostname="localhost", authenticator=authenticator, auth_required=bool(args.user))
        if args.mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        elif args.mode == "implicit":
            kwargs.update(auth_require_tls=False)
        else:
            kwargs.update(auth_require_tls=False)
        return SMTP(Handler(), **kwargs)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        protocol, host="127.0.0.1", port=0, ssl=context if args.mode == "implicit" else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
