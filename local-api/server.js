'use strict';
// The local API server that the desktop runtime starts beside itself. Dependency-free.
//
// Environment, set by the runtime:
//   VORDAN_DATA_DIR       per-user data folder; the access token goes to local-api.token there
//   VORDAN_LOCAL_API_LOG  file this server appends its log lines to
//
// It listens on 127.0.0.1:3741 only. GET /health answers anyone on the machine; every other route
// needs the token ("Authorization: Bearer <token>" or "X-Vordan-Token: <token>").

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const HOST = '127.0.0.1';
const PORT = 3741;
const TOKEN_FILE = 'local-api.token';
const VERSION = '1.2.6';

const logPath = process.env.VORDAN_LOCAL_API_LOG || '';
// The runtime names the log in its temporary folder.
const temporaryFolder = logPath ? path.dirname(path.resolve(logPath)) : undefined;

const {O_WRONLY, O_APPEND, O_CREAT, O_NOFOLLOW, O_NONBLOCK, O_NOCTTY} = fs.constants;

function ownedByUs(info) {
  return typeof process.getuid !== 'function' || info.uid === process.getuid();
}

// Another account may have planted the log first: a link is not followed, a FIFO does not block
// (nor is it written), and a file of another owner is left alone. The line is lost then.
function log(message) {
  if (!logPath) return;
  let fd;
  try {
    fd = fs.openSync(logPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
        0o600);
    const info = fs.fstatSync(fd);
    if (info.isFile() && ownedByUs(info)) {
      fs.writeSync(fd, `${new Date().toISOString()} ${message}\n`);
    }
  } catch (_) {
    // A log that cannot be written must not stop the server.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// The same rule as the runtime's. Directly in the temporary folder, where another account may
// have made it first, the folder must be a real one of ours, closed to others. Elsewhere (the
// account's application-data folder) a link is followed, as a moved folder is often linked back,
// and the folder reached must be ours; it is closed to others if it is not yet.
function preparePrivateFolder(folder) {
  const inTemporaryFolder = temporaryFolder !== undefined &&
      path.dirname(path.resolve(folder)) === temporaryFolder;
  fs.mkdirSync(folder, {recursive: true, mode: 0o700});
  const info = inTemporaryFolder ? fs.lstatSync(folder) : fs.statSync(folder);
  if (info.isSymbolicLink()) throw new Error(`${folder} is a link`);
  if (!info.isDirectory()) throw new Error(`${folder} is not a folder`);
  if (!ownedByUs(info)) throw new Error(`${folder} belongs to another user`);
  if ((info.mode & 0o077) !== 0) {
    if (inTemporaryFolder) throw new Error(`${folder} is open to other users`);
    fs.chmodSync(folder, 0o700);
  }
}

// Written beside its place and renamed, so a reader never sees half a token.
function writeToken(folder, token) {
  const target = path.join(folder, TOKEN_FILE);
  const temporary = path.join(folder, `.${TOKEN_FILE}.${process.pid}.tmp`);
  const fd = fs.openSync(temporary, 'wx', 0o600);
  try {
    fs.writeSync(fd, token);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temporary, target);
  return target;
}

// Constant-time: both sides are hashed first, so their lengths leak nothing either.
function tokenMatches(given, token) {
  if (typeof given !== 'string') return false;
  const a = crypto.createHash('sha256').update(given).digest();
  const b = crypto.createHash('sha256').update(token).digest();
  return crypto.timingSafeEqual(a, b);
}

function presentedToken(request) {
  const authorization = request.headers['authorization'];
  if (typeof authorization === 'string' && authorization.startsWith('Bearer ')) {
    return authorization.slice('Bearer '.length);
  }
  const header = request.headers['x-vordan-token'];
  return typeof header === 'string' ? header : undefined;
}

function answer(response, status, body) {
  const text = JSON.stringify(body);
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  response.end(text);
}

function main() {
  const dataDir = process.env.VORDAN_DATA_DIR;
  if (!dataDir || !path.isAbsolute(dataDir)) {
    log('VORDAN_DATA_DIR is missing or not absolute; not starting');
    process.exit(2);
  }
  const token = crypto.randomBytes(32).toString('hex');
  try {
    preparePrivateFolder(dataDir);
    const tokenPath = writeToken(dataDir, token);
    log(`token written to ${tokenPath}`);
  } catch (error) {
    log(`cannot write the token: ${error.message}; not starting`);
    process.exit(3);
  }

  const server = http.createServer((request, response) => {
    let url;
    try {
      url = new URL(request.url || '/', `http://${HOST}:${PORT}`);
    } catch (_) {
      answer(response, 400, {error: 'bad request'});
      return;
    }
    if (request.method === 'GET' && url.pathname === '/health') {
      answer(response, 200, {status: 'ok'});
      return;
    }
    if (!tokenMatches(presentedToken(request), token)) {
      answer(response, 401, {error: 'unauthorized'});
      return;
    }
    if (request.method === 'GET' && url.pathname === '/version') {
      answer(response, 200, {version: VERSION});
      return;
    }
    answer(response, 404, {error: 'not found'});
  });
  server.on('error', (error) => {
    log(`server error: ${error.message}`);
    process.exit(1);
  });
  server.listen(PORT, HOST, () => log(`listening on ${HOST}:${PORT}`));

  const stop = (signal) => {
    log(`${signal}: stopping`);
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 1000).unref();
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}

main();
