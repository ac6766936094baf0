#!/usr/bin/env node
// Plays the user in the browser for the desktop sign-in tests. The desktop program runs this
// in place of the default browser with the sign-in start URL as its one argument. It follows
// the URL with an HTTPS client that trusts only the local service's authority, answers the
// local consent page, and launches the desktop program again with the callback URL the
// service sends back, as the desktop does for the registered URL scheme.
//
// Settings (from the environment the desktop program passes on):
//   QM_SIGNIN_CA       the service's authority certificate (PEM)
//   QM_SIGNIN_APP      the desktop program to launch with the callback URL
//   QM_SIGNIN_DIR      a folder: "action" (continue | cancel | ignore, default continue),
//                      "name" and "email" are read from it; "visits.log" gets one line per run
import { execFile } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const [startUrl] = process.argv.slice(2);
const dir = process.env.QM_SIGNIN_DIR;
const setting = (name, fallback) => {
  const file = path.join(dir, name);
  return existsSync(file) ? readFileSync(file, 'utf8').trim() : fallback;
};
const log = (line) => appendFileSync(path.join(dir, 'visits.log'), `${new Date().toISOString()} ${line}\n`);
const ca = readFileSync(process.env.QM_SIGNIN_CA);

function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(url, { method, headers, ca, timeout: 10000 }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${url}`)));
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

const cookies = new Map();
const keepCookies = (res) => {
  for (const line of [res.headers['set-cookie'] ?? []].flat()) {
    const [pair] = line.split(';');
    const eq = pair.indexOf('=');
    cookies.set(pair.slice(0, eq).trim(), pair.slice(eq + 1).trim());
  }
};
const cookieHeader = () => [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
const hidden = (html, name) => {
  const match = new RegExp(`name="${name}" value="([^"]*)"`).exec(html);
  if (!match) throw new Error(`the consent page has no ${name} field`);
  return match[1].replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>');
};

function launchApp(callback) {
  return new Promise((resolve, reject) => {
    execFile(process.env.QM_SIGNIN_APP, [callback], { timeout: 15000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`the second launch failed: ${error.message} ${stderr}`));
      else resolve();
    });
  });
}

async function main() {
  const action = setting('action', 'continue');
  log(`open ${startUrl} action=${action}`);
  if (action === 'ignore') return; // the user closes the tab
  const page = await request(startUrl);
  keepCookies(page);
  if (page.status !== 200) throw new Error(`the start page answered ${page.status}: ${page.text.slice(0, 200)}`);
  const form = new URLSearchParams({
    request: hidden(page.text, 'request'),
    csrf: hidden(page.text, 'csrf'),
    name: setting('name', 'Ada Lovelace'),
    email: setting('email', 'ada@example.com'),
    action,
  }).toString();
  const target = new URL('consent', startUrl);
  const answer = await request(target, {
    method: 'POST',
    headers: {
      origin: new URL(startUrl).origin,
      cookie: cookieHeader(),
      'content-type': 'application/x-www-form-urlencoded',
      'content-length': Buffer.byteLength(form),
    },
    body: form,
  });
  const callback = answer.headers.location;
  if (answer.status !== 302 || !callback) throw new Error(`the consent form answered ${answer.status}: ${answer.text.slice(0, 200)}`);
  log(`callback ${callback.replace(/code=[^&]+/, 'code=…')}`);
  await launchApp(callback);
}

main().catch((error) => {
  log(`failed ${error.message}`);
  process.exitCode = 1;
});
