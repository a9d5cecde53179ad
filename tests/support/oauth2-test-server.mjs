#!/usr/bin/env node
// A small OAuth2 authorization server for the tests, on 127.0.0.1 only, holding everything in memory:
//   GET  /authorize       the consent page (Approve / Deny) of the authorization-code flow with PKCE (S256 only)
//   POST /authorize       the page's answer: a redirect back with code and state, or error=access_denied
//   POST /token           grants authorization_code, refresh_token (rotated unless turned off) and device_code
//   POST /device          device authorization (RFC 8628)
//   GET  /device/verify   the page where a user code is typed and approved; POST /device/verify is its answer
//   POST /introspect      token introspection (RFC 7662) for the mail server, with HTTP Basic credentials
//   /admin/...            test controls, JSON in and out (see the routes below)
// Counters (GET /admin/counters[?client_id=ID]) count requests by grant ("authorization_code", "refresh_token",
// "device_code"), by endpoint and by error code answered.
// Every client keeps its own settings and counters, so tests that each register a client of their own
// (POST /admin/clients) do not disturb one another on a shared server.
//
//   OAUTH2_CLIENT_SECRET=SECRET OAUTH2_INTROSPECTION_CREDENTIALS=NAME:SECRET \
//   node oauth2-test-server.mjs --port N --public-client ID --confidential-client ID [--user NAME]
// The secrets come from the environment, which other users cannot read, unlike a command line. Port 0 picks a
// free port. Once listening it prints "listening http://127.0.0.1:PORT" on standard output. --user is the user
// that the consent pages suggest.
import http from 'node:http';
import crypto from 'node:crypto';

const options = parseArguments(process.argv.slice(2));
const defaults = { rotation: true, accessLifetime: 3600, codeLifetime: 600, deviceLifetime: 900, deviceInterval: 5 };
const userCodeLetters = 'BCDFGHJKLMNPQRSTVWXZ';

let state;
function freshState() {
  return { clients: new Map(), codes: new Map(), pendingConsents: new Map(), accessTokens: new Map(),
           refreshTokens: new Map(), deviceCodes: new Map(), counters: new Map(), faults: new Map() };
}
function resetAll() {
  state = freshState();
  addClient(options.publicClient, null);
  addClient(options.confidentialClient, options.clientSecret);
}
function addClient(id, secret, settings = {}) {
  const client = { id, secret, config: { ...defaults, ...pickConfig(settings) } };
  state.clients.set(id, client);
  return client;
}
resetAll();

function parseArguments(list) {
  const named = {};
  for (let i = 0; i < list.length; i += 2) {
    if (!list[i].startsWith('--') || i + 1 >= list.length) usage(`bad argument ${list[i]}`);
    named[list[i].slice(2)] = list[i + 1];
  }
  for (const required of ['port', 'public-client', 'confidential-client'])
    if (named[required] === undefined) usage(`--${required} is missing`);
  const { OAUTH2_CLIENT_SECRET: clientSecret, OAUTH2_INTROSPECTION_CREDENTIALS: introspection } = process.env;
  if (!clientSecret || !introspection?.includes(':'))
    usage('OAUTH2_CLIENT_SECRET and OAUTH2_INTROSPECTION_CREDENTIALS (NAME:SECRET) must be set');
  return { port: Number(named.port), publicClient: named['public-client'],
           confidentialClient: named['confidential-client'], clientSecret, introspection,
           user: named.user ?? 'alice' };
}
function usage(problem) {
  process.stderr.write(`oauth2-test-server: ${problem}\n`);
  process.exit(2);
}

// ---- small helpers ----

const randomToken = (bytes = 24) => crypto.randomBytes(bytes).toString('base64url');
const now = () => Date.now() / 1000;
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('base64url');
function sameSecret(given, expected) {
  const a = Buffer.from(String(given)), b = Buffer.from(String(expected));
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}
function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}
function pickConfig(source) {
  const config = {};
  for (const key of Object.keys(defaults))
    if (source[key] !== undefined) config[key] = key === 'rotation' ? Boolean(source[key]) : Number(source[key]);
  return config;
}

function counterOf(clientId) {
  const key = clientId ?? '';
  if (!state.counters.has(key)) state.counters.set(key, { grants: {}, endpoints: {}, errors: {} });
  return state.counters.get(key);
}
function count(clientId, group, name) {
  for (const key of new Set([clientId ?? '', ''])) {
    const counters = counterOf(key)[group];
    counters[name] = (counters[name] ?? 0) + 1;
  }
}

class OAuthError extends Error {
  constructor(status, code, description) {
    super(description);
    this.status = status;
    this.code = code;
  }
}

function send(response, status, type, body, headers = {}) {
  response.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', 'Content-Length':
                               Buffer.byteLength(body), ...headers });
  response.end(body);
}
const sendJson = (response, status, value, headers) =>
  send(response, status, 'application/json', JSON.stringify(value), headers);
const sendPage = (response, status, title, body) =>
  send(response, status, 'text/html; charset=utf-8',
       `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>` +
       `<body><h1>${escapeHtml(title)}</h1>${body}</body></html>`);
function redirect(response, target) {
  response.writeHead(302, { Location: target.toString(), 'Cache-Control': 'no-store', 'Content-Length': 0 });
  response.end();
}

async function readBody(request) {
  const chunks = [];
  let size = 0;
  for await (const chunk of request) {
    size += chunk.length;
    if (size > 65536) throw new OAuthError(413, 'invalid_request', 'request too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString('utf8');
}
async function readForm(request) {
  const type = request.headers['content-type'] ?? '';
  if (!type.startsWith('application/x-www-form-urlencoded'))
    throw new OAuthError(400, 'invalid_request', 'the body must be application/x-www-form-urlencoded');
  const fields = new URLSearchParams(await readBody(request));
  const names = [...fields.keys()];
  // A parameter given twice is refused (RFC 6749, 3.1): which of the two counts would be a guess.
  const twice = names.find((name, i) => names.indexOf(name) !== i);
  if (twice) throw new OAuthError(400, 'invalid_request', `${twice} is given more than once`);
  return Object.fromEntries(fields);
}
async function readJson(request) {
  const text = await readBody(request);
  try {
    return text ? JSON.parse(text) : {};
  } catch {
    throw new OAuthError(400, 'invalid_request', 'the body is no JSON');
  }
}

// ---- clients, redirect addresses, token issue ----

// A native client's redirect address is the loopback callback on any port (RFC 8252, 7.3).
function redirectAllowed(uri) {
  let url;
  try {
    url = new URL(uri);
  } catch {
    return false;
  }
  return url.protocol === 'http:' && ['127.0.0.1', '[::1]'].includes(url.hostname) && url.pathname ===
    '/oauth2/callback' && url.username === '' && url.password === '' && url.hash === '';
}

// The client of a token or device request, authenticated by HTTP Basic or by client_secret in the form.
function authenticateClient(request, form) {
  let id = form.client_id, secret = form.client_secret;
  const header = request.headers.authorization ?? '';
  if (header.startsWith('Basic ')) {
    const decoded = Buffer.from(header.slice(6), 'base64').toString('utf8');
    const colon = decoded.indexOf(':');
    try {
      if (colon < 0) throw new URIError('no colon');
      // Both halves are form-encoded first (RFC 6749, 2.3.1).
      id = decodeURIComponent(decoded.slice(0, colon).replace(/\+/g, ' '));
      secret = decodeURIComponent(decoded.slice(colon + 1).replace(/\+/g, ' '));
    } catch {
      throw new OAuthError(401, 'invalid_client', 'the Basic credentials are not form-encoded');
    }
  }
  const client = state.clients.get(id ?? '');
  if (!client) throw new OAuthError(401, 'invalid_client', 'unknown client');
  const secretOk = client.secret === null ? !secret : secret !== undefined && sameSecret(secret, client.secret);
  if (!secretOk) {
    count(client.id, 'errors', 'invalid_client');
    throw new OAuthError(401, 'invalid_client', client.secret === null ? 'a public client has no secret'
                                                                       : 'client authentication failed');
  }
  return client;
}

function issueAccess(client, user, scope, lifetime) {
  const token = randomToken();
  state.accessTokens.set(token, { user, clientId: client.id, scope, expiresAt: now() + lifetime });
  return token;
}
function issueRefresh(client, user, scope) {
  const token = randomToken(32);
  state.refreshTokens.set(token, { user, clientId: client.id, scope, revoked: false });
  return token;
}
function tokenAnswer(client, user, scope, { refresh = true, lifetime = client.config.accessLifetime } = {}) {
  const answer = { access_token: issueAccess(client, user, scope, lifetime), token_type: 'Bearer',
                   expires_in: lifetime, scope };
  if (refresh) answer.refresh_token = issueRefresh(client, user, scope);
  return answer;
}

// ---- /authorize ----

function authorizePage(response, query) {
  const client = state.clients.get(query.get('client_id') ?? '');
  count(client?.id, 'endpoints', '/authorize');
  const redirectUri = query.get('redirect_uri') ?? '';
  // Without a known client and an allowed redirect address there is nobody to send the error to.
  if (!client) return sendPage(response, 400, 'Unknown client', '<p>The client_id is not registered.</p>');
  if (!redirectAllowed(redirectUri))
    return sendPage(response, 400, 'Bad redirect address', '<p>The redirect_uri is not allowed.</p>');
  const back = (error, description) => {
    count(client.id, 'errors', error);
    const target = new URL(redirectUri);
    target.searchParams.set('error', error);
    target.searchParams.set('error_description', description);
    if (query.has('state')) target.searchParams.set('state', query.get('state'));
    redirect(response, target);
  };
  if (query.get('response_type') !== 'code') return back('unsupported_response_type', 'response_type must be code');
  const challenge = query.get('code_challenge') ?? '';
  if (query.get('code_challenge_method') !== 'S256' || !/^[A-Za-z0-9_-]{43}$/.test(challenge))
    return back('invalid_request', 'a PKCE code_challenge with code_challenge_method S256 is required');
  const consent = randomToken();
  state.pendingConsents.set(consent, { clientId: client.id, redirectUri, challenge, state: query.get('state'),
                                       scope: query.get('scope') ?? '', expiresAt: now() + 600 });
  sendPage(response, 200, 'Sign in to the test provider',
           `<p>The application <b>${escapeHtml(client.id)}</b> asks for: ${escapeHtml(query.get('scope') ?? '')}</p>
${decisionForm('/authorize', `<input type="hidden" name="consent" value="${consent}">`,
               query.get('login_hint') ?? options.user)}`);
}

// The form of a consent page: its own fields, the user who answers, and the two answers.
function decisionForm(action, fields, user) {
  return `<form method="post" action="${action}">
${fields}
<label>User <input name="user" value="${escapeHtml(user)}"></label>
<button type="submit" name="decision" value="approve" id="approve">Approve</button>
<button type="submit" name="decision" value="deny" id="deny">Deny</button>
</form>`;
}

async function authorizeDecision(request, response) {
  const form = await readForm(request);
  const consent = state.pendingConsents.get(form.consent ?? '');
  state.pendingConsents.delete(form.consent ?? '');
  if (!consent || consent.expiresAt <= now())
    return sendPage(response, 400, 'Request expired', '<p>Start the sign-in again.</p>');
  count(consent.clientId, 'endpoints', '/authorize');
  const target = new URL(consent.redirectUri);
  if (form.decision === 'approve' && form.user) {
    const code = randomToken();
    const client = state.clients.get(consent.clientId);
    state.codes.set(code, { ...consent, user: form.user, expiresAt: now() + client.config.codeLifetime });
    target.searchParams.set('code', code);
  } else {
    count(consent.clientId, 'errors', 'access_denied');
    target.searchParams.set('error', 'access_denied');
    target.searchParams.set('error_description', 'the user declined');
  }
  if (consent.state !== null) target.searchParams.set('state', consent.state);
  redirect(response, target);
}

// ---- /token ----

const grants = {
  authorization_code(client, form) {
    const code = state.codes.get(form.code ?? '');
    if (!code || code.clientId !== client.id) throw new OAuthError(400, 'invalid_grant', 'unknown code');
    if (code.used) {
      // A code used twice was stolen or replayed: what it gave dies with it (RFC 6749, 4.1.2).
      for (const token of code.issued) state.accessTokens.delete(token);
      for (const token of code.issued) state.refreshTokens.delete(token);
      throw new OAuthError(400, 'invalid_grant', 'the code was used already');
    }
    code.used = true;
    code.issued = [];
    if (code.expiresAt <= now()) throw new OAuthError(400, 'invalid_grant', 'the code expired');
    if (form.redirect_uri !== code.redirectUri)
      throw new OAuthError(400, 'invalid_grant', 'redirect_uri differs from the authorization request');
    if (!form.code_verifier || sha256(form.code_verifier) !== code.challenge)
      throw new OAuthError(400, 'invalid_grant', 'the code_verifier does not match the code_challenge');
    const answer = tokenAnswer(client, code.user, code.scope);
    code.issued.push(answer.access_token, answer.refresh_token);
    return answer;
  },

  refresh_token(client, form) {
    const old = state.refreshTokens.get(form.refresh_token ?? '');
    if (!old || old.clientId !== client.id || old.revoked)
      throw new OAuthError(400, 'invalid_grant', 'the refresh token is invalid, expired or revoked');
    const answer = tokenAnswer(client, old.user, old.scope, { refresh: client.config.rotation });
    if (client.config.rotation) old.revoked = true;
    return answer;
  },

  'urn:ietf:params:oauth:grant-type:device_code'(client, form) {
    const device = state.deviceCodes.get(form.device_code ?? '');
    if (!device || device.clientId !== client.id) throw new OAuthError(400, 'invalid_grant', 'unknown device code');
    if (device.expiresAt <= now()) throw new OAuthError(400, 'expired_token', 'the device code expired');
    if (device.status === 'denied') throw new OAuthError(400, 'access_denied', 'the user declined');
    if (device.status === 'pending') {
      const early = device.lastPoll !== null && now() - device.lastPoll < device.interval;
      device.lastPoll = now();
      if (early) {
        device.interval += 5;
        throw new OAuthError(400, 'slow_down', `poll at most every ${device.interval} seconds`);
      }
      throw new OAuthError(400, 'authorization_pending', 'the user has not answered yet');
    }
    state.deviceCodes.delete(form.device_code);
    return tokenAnswer(client, device.user, device.scope);
  },
};

async function token(request, response) {
  const form = await readForm(request);
  const client = authenticateClient(request, form);
  count(client.id, 'endpoints', '/token');
  if (answerFault(client, '/token', response)) return;
  const grant = grants[form.grant_type];
  if (!grant) throw new OAuthError(400, 'unsupported_grant_type', `grant_type ${form.grant_type} is not supported`);
  count(client.id, 'grants', form.grant_type.split(':').pop());
  try {
    sendJson(response, 200, grant(client, form));
  } catch (error) {
    if (error instanceof OAuthError) count(client.id, 'errors', error.code);
    throw error;
  }
}

// ---- /device and its verification page ----

function newUserCode() {
  const letters = Array.from(crypto.randomBytes(8), (b) => userCodeLetters[b % userCodeLetters.length]);
  return `${letters.slice(0, 4).join('')}-${letters.slice(4).join('')}`;
}

async function deviceAuthorization(request, response, base) {
  const form = await readForm(request);
  const client = authenticateClient(request, form);
  count(client.id, 'endpoints', '/device');
  if (answerFault(client, '/device', response)) return;
  const deviceCode = randomToken(32), userCode = newUserCode();
  const { deviceLifetime, deviceInterval } = client.config;
  state.deviceCodes.set(deviceCode, { clientId: client.id, userCode, scope: form.scope ?? '', status: 'pending',
                                      user: null, lastPoll: null, interval: deviceInterval,
                                      expiresAt: now() + deviceLifetime });
  const verification = `${base}/device/verify`;
  sendJson(response, 200, { device_code: deviceCode, user_code: userCode, verification_uri: verification,
                            verification_uri_complete: `${verification}?user_code=${userCode}`,
                            expires_in: deviceLifetime, interval: deviceInterval });
}

function findDevice(userCode) {
  const wanted = String(userCode ?? '').toUpperCase().replace(/[^A-Z]/g, '');
  for (const device of state.deviceCodes.values())
    if (device.userCode.replace('-', '') === wanted && device.expiresAt > now()) return device;
  return null;
}

function verifyPage(response, query) {
  const code = `<label>Code <input name="user_code" value="${escapeHtml(query.get('user_code') ?? '')}"></label>`;
  sendPage(response, 200, 'Connect a device', decisionForm('/device/verify', code, options.user));
}

async function verifyDecision(request, response) {
  const form = await readForm(request);
  const device = findDevice(form.user_code);
  if (!device || device.status !== 'pending')
    return sendPage(response, 400, 'Unknown code', '<p>The code is unknown, used or expired.</p>');
  count(device.clientId, 'endpoints', '/device/verify');
  const approved = form.decision === 'approve' && Boolean(form.user);
  device.status = approved ? 'approved' : 'denied';
  device.user = approved ? form.user : null;
  sendPage(response, 200, approved ? 'Device connected' : 'Device refused',
           `<p>${approved ? 'You can go back to your device.' : 'The device gets no access.'}</p>`);
}

// ---- /introspect ----

async function introspect(request, response) {
  const header = request.headers.authorization ?? '';
  if (!header.startsWith('Basic ') ||
      !sameSecret(Buffer.from(header.slice(6), 'base64').toString('utf8'), options.introspection)) {
    count(null, 'errors', 'introspection_unauthorized');
    return sendJson(response, 401, { error: 'invalid_client' }, { 'WWW-Authenticate': 'Basic realm="introspect"' });
  }
  const form = await readForm(request);
  const access = state.accessTokens.get(form.token ?? '');
  count(access?.clientId, 'endpoints', '/introspect');
  if (!access || access.expiresAt <= now()) {
    count(access?.clientId, 'errors', 'inactive_token');
    return sendJson(response, 200, { active: false });
  }
  sendJson(response, 200, { active: true, username: access.user, sub: access.user, client_id: access.clientId,
                            scope: access.scope, token_type: 'Bearer', exp: Math.floor(access.expiresAt) });
}

// ---- admin routes for the tests ----

function selected(record, filter) {
  return (!filter.client_id || record.clientId === filter.client_id) && (!filter.user || record.user === filter.user);
}
function knownClient(id) {
  const client = state.clients.get(id ?? '');
  if (!client) throw new OAuthError(404, 'unknown_client', `no client ${id}`);
  return client;
}

const admin = {
  // {confidential?, ...settings} -> {client_id, client_secret?}: a client of one test, with its own counters.
  clients(body) {
    const client = addClient(`test-client-${randomToken(9)}`, body.confidential ? randomToken() : null, body);
    return client.secret ? { client_id: client.id, client_secret: client.secret } : { client_id: client.id };
  },
  // {client_id, rotation?, accessLifetime?, codeLifetime?, deviceLifetime?, deviceInterval?} -> the settings now
  config(body) {
    const client = knownClient(body.client_id);
    Object.assign(client.config, pickConfig(body));
    return client.config;
  },
  // {user, client_id?, lifetime?, scope?} -> a token pair, as if the user had signed in
  mint(body) {
    if (!body.user) throw new OAuthError(400, 'invalid_request', 'user is missing');
    const client = knownClient(body.client_id ?? options.publicClient);
    const lifetime = body.lifetime ?? client.config.accessLifetime;
    return tokenAnswer(client, String(body.user), body.scope ?? '', { lifetime: Number(lifetime) });
  },
  // {client_id?, user?}: every matching access token expires now -> {expired}
  expire(body) {
    let expired = 0;
    for (const access of state.accessTokens.values())
      if (selected(access, body) && access.expiresAt > now()) {
        access.expiresAt = now() - 1;
        ++expired;
      }
    return { expired };
  },
  // {access_token}, {refresh_token} or {client_id?, user?} (refresh tokens only) -> {revoked}
  revoke(body) {
    if (body.access_token) return { revoked: Number(state.accessTokens.delete(body.access_token)) };
    let revoked = 0;
    for (const [token, refresh] of state.refreshTokens)
      if ((body.refresh_token ? token === body.refresh_token : selected(refresh, body)) && !refresh.revoked) {
        refresh.revoked = true;
        ++revoked;
      }
    return { revoked };
  },
  // {client_id, endpoint, status, body, times?}: the next answers of /token or /device for that client
  fault(body) {
    knownClient(body.client_id);
    state.faults.set(`${body.client_id} ${body.endpoint}`,
                     { status: Number(body.status), body: String(body.body ?? ''), times: Number(body.times ?? 1) });
    return {};
  },
  // {client_id?}: that client's tokens, codes, counters and faults go, its settings return to the defaults;
  // without a client everything goes, including the clients that tests registered.
  reset(body) {
    if (!body.client_id) {
      resetAll();
      return {};
    }
    const client = knownClient(body.client_id);
    client.config = { ...defaults };
    const tables = [state.accessTokens, state.refreshTokens, state.codes, state.deviceCodes, state.pendingConsents];
    for (const table of tables)
      for (const [key, record] of table) if (record.clientId === client.id) table.delete(key);
    state.counters.delete(client.id);
    for (const key of state.faults.keys()) if (key.startsWith(`${client.id} `)) state.faults.delete(key);
    return {};
  },
};

function answerFault(client, endpoint, response) {
  const key = `${client.id} ${endpoint}`;
  const fault = state.faults.get(key);
  if (!fault) return false;
  if (--fault.times <= 0) state.faults.delete(key);
  send(response, fault.status, 'application/json', fault.body);
  return true;
}

async function adminRoute(request, response, name, query) {
  if (name === 'counters' && request.method === 'GET')
    return sendJson(response, 200, counterOf(query.get('client_id') || null));
  if (request.method !== 'POST' || !Object.hasOwn(admin, name))
    throw new OAuthError(404, 'not_found', `no admin route ${request.method} ${name}`);
  sendJson(response, 200, admin[name](await readJson(request)));
}

// ---- dispatch ----

async function route(request, response) {
  const base = `http://${request.headers.host}`;
  const url = new URL(request.url, base);
  const path = url.pathname;
  const key = `${request.method} ${path}`;
  if (key === 'GET /authorize') return authorizePage(response, url.searchParams);
  if (key === 'POST /authorize') return authorizeDecision(request, response);
  if (key === 'POST /token') return token(request, response);
  if (key === 'POST /device') return deviceAuthorization(request, response, base);
  if (key === 'GET /device/verify') return verifyPage(response, url.searchParams);
  if (key === 'POST /device/verify') return verifyDecision(request, response);
  if (key === 'POST /introspect') return introspect(request, response);
  if (path.startsWith('/admin/')) return adminRoute(request, response, path.slice(7), url.searchParams);
  throw new OAuthError(404, 'not_found', `no route ${key}`);
}

const server = http.createServer((request, response) => {
  route(request, response).catch((error) => {
    if (response.headersSent) return response.destroy();
    if (!(error instanceof OAuthError)) {
      process.stderr.write(`oauth2-test-server: ${error.stack}\n`);
      error = new OAuthError(500, 'server_error', 'internal error');
    }
    sendJson(response, error.status, { error: error.code, error_description: error.message });
  });
});
server.listen(options.port, '127.0.0.1', () => {
  process.stdout.write(`listening http://127.0.0.1:${server.address().port}\n`);
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
