// The stand-in for Microsoft 365 (the identity platform and Graph, fake-m365/server.mjs) as a
// process of its own, for the sign-in and sync tests of both harnesses. It listens on 127.0.0.1
// only, prints {"port": N, "org": tenant} as its first line and ends when its standard input
// closes. `--seed file.json` loads another tenant seed than fake-m365/tenant.json.
import { createFake } from './fake-m365/server.mjs';

const at = process.argv.indexOf('--seed');
const fake = createFake(at > 0 ? { seedFile: process.argv[at + 1] } : {});
const port = await fake.listen(0);
process.stdout.write(`${JSON.stringify({ port, org: fake.org })}\n`);
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
