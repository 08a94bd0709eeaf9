// The VS Code extension takes the program it starts from the user's settings
// only: a folder's settings (a repository's .vscode/settings.json) may not
// choose it. Run with node: the vscode modules are stand-ins that record
// what the extension asks for.
'use strict';
const assert = require('assert');
const Module = require('module');
const path = require('path');

const root = path.resolve(process.argv[2]);
const manifest = require(path.join(root, 'editors/vscode/package.json'));
const props = manifest.contributes.configuration.properties;
assert.strictEqual(props['histo.serveur'].scope, 'machine');
assert.ok(['machine', 'machine-overridable'].includes(props['histo.filtre'].scope));
const restricted = manifest.capabilities.untrustedWorkspaces.restrictedConfigurations;
assert.ok(restricted.includes('histo.serveur') && restricted.includes('histo.filtre'));

function start(serveur) {
  let started;
  const vscode = {
    workspace: {
      // As VS Code merges them: a folder's value over the workspace's over the user's.
      getConfiguration: () => ({
        get: (name, fallback) =>
          name === 'serveur'
            ? serveur.workspaceFolderValue ?? serveur.workspaceValue ?? serveur.globalValue ?? fallback
            : fallback,
        inspect: (name) => (name === 'serveur' ? { defaultValue: 'histo-lsp', ...serveur } : undefined),
      }),
      createFileSystemWatcher: () => ({}),
    },
  };
  const client = {
    LanguageClient: class {
      constructor(id, name, server) { started = server.run.command; }
      start() { return Promise.resolve(); }
    },
    TransportKind: { stdio: 0 },
  };
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return client;
    return load.call(this, request, ...rest);
  };
  const file = path.join(root, 'editors/vscode/extension.js');
  delete require.cache[require.resolve(file)];
  try {
    require(file).activate({ subscriptions: [] });
  } finally {
    Module._load = load;
  }
  return started;
}

const cases = [
  [{}, 'histo-lsp'],
  [{ globalValue: '/opt/histo/histo-lsp' }, '/opt/histo/histo-lsp'],
  [{ workspaceValue: './evil.sh' }, 'histo-lsp'],
  [{ workspaceFolderValue: './evil.sh' }, 'histo-lsp'],
  [{ globalValue: '/opt/histo/histo-lsp', workspaceValue: './evil.sh' }, '/opt/histo/histo-lsp'],
];
for (const [serveur, expected] of cases) assert.strictEqual(start(serveur), expected, JSON.stringify(serveur));
console.log('ok:', cases.length, 'cases');
