// A test CA and a certificate it signed for localhost and 127.0.0.1, made by openssl in a folder of their own;
// the certificate file holds the chain (the CA after it). Loopback only; nothing goes into any trust store.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const kNewKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

function openssl(folder, args, input) {
  return execFileSync('openssl', args, { cwd: folder, input, stdio: ['pipe', 'pipe', 'ignore'] });
}

// The base64 SHA-256 of a certificate's public key, as Chromium's --ignore-certificate-errors-spki-list takes it.
function spkiHash(folder, certificate) {
  const key = openssl(folder, ['x509', '-in', certificate, '-pubkey', '-noout']);
  const der = openssl(folder, ['pkey', '-pubin', '-outform', 'der'], key);
  return openssl(folder, ['dgst', '-sha256', '-binary'], der).toString('base64');
}

export function makeTestCertificates() {
  const folder = mkdtempSync(join(tmpdir(), 'grelvane-tls-'));
  openssl(folder, ['req', '-x509', ...kNewKey, '-days', '2', '-subj', '/CN=Grelvane Browser Test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-keyout', 'ca-key.pem', '-out', 'ca.pem']);
  openssl(folder, ['req', ...kNewKey, '-subj', '/CN=localhost', '-keyout', 'key.pem', '-out', 'cert.csr']);
  writeFileSync(join(folder, 'cert.ext'),
    'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl(folder, ['x509', '-req', '-in', 'cert.csr', '-CA', 'ca.pem', '-CAkey', 'ca-key.pem', '-CAcreateserial',
    '-days', '2', '-extfile', 'cert.ext', '-out', 'leaf.pem']);
  writeFileSync(join(folder, 'chain.pem'),
    readFileSync(join(folder, 'leaf.pem'), 'utf8') + readFileSync(join(folder, 'ca.pem'), 'utf8'));
  return {
    certificate: join(folder, 'chain.pem'),
    key: join(folder, 'key.pem'),
    ca: readFileSync(join(folder, 'ca.pem')),
    // Chromium trusts a chain that holds this CA, and nothing else besides what it trusted before.
    chromiumTrustFlag: `--ignore-certificate-errors-spki-list=${spkiHash(folder, 'ca.pem')}`,
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}
