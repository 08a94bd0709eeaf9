// Starts histo-lsp for the workspace's histo sources.
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const settings = vscode.workspace.getConfiguration('histo');
  // The program that runs comes from the user's own settings only: a folder's
  // .vscode/settings.json is the repository's to write, not the user's.
  const serveur = settings.inspect('serveur');
  const command = (serveur && serveur.globalValue) || 'histo-lsp';
  const server = { command, transport: TransportKind.stdio };
  client = new LanguageClient(
    'histo',
    'histo',
    { run: server, debug: server },
    {
      documentSelector: [{ scheme: 'file', language: 'histo' }],
      initializationOptions: {
        histo: {
          filtre: settings.get('filtre', 'HIS*.TXT'),
          premiere: settings.get('premiere', '1'),
          encodage: settings.get('encodage', 'auto'),
        },
      },
      synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/*') },
    },
  );
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
