// The VS Code extension's TextMate grammar, run as VS Code runs it
// (vscode-textmate on the Oniguruma of vscode-oniguruma, from tests/npm):
// the sample story with errors tokenized, and the scopes checked at known
// places. Skipped (77) when tests/npm's packages are not installed.
// Usage: node vscode_grammar_test.js SOURCE_ROOT
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2]);
const modules = path.join(root, 'tests/npm/node_modules');
if (!fs.existsSync(path.join(modules, 'vscode-textmate'))) {
  console.log('vscode-textmate missing (cd tests/npm && npm ci): skipped');
  process.exit(77);
}
const vsctm = require(path.join(modules, 'vscode-textmate'));
const oniguruma = require(path.join(modules, 'vscode-oniguruma'));

const extension = path.join(root, 'editors/vscode');
const manifest = require(path.join(extension, 'package.json'));
const grammarEntry = manifest.contributes.grammars.find((g) => g.language === 'histo');
const language = manifest.contributes.languages.find((l) => l.id === 'histo');
assert.ok(grammarEntry && language.configuration, 'the grammar and the configuration are contributed');
const configuration = JSON.parse(fs.readFileSync(path.join(extension, language.configuration), 'utf8'));
// A line that begins with "#" is a call: no comment, so no comment leader.
assert.deepStrictEqual(configuration.comments, {});

const wasm = fs.readFileSync(path.join(modules, 'vscode-oniguruma/release/onig.wasm')).buffer;
const onigLib = oniguruma.loadWASM(wasm).then(() => ({
  createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
  createOnigString: (s) => new oniguruma.OnigString(s),
}));
const registry = new vsctm.Registry({
  onigLib,
  loadGrammar: async (scopeName) => {
    if (scopeName !== grammarEntry.scopeName) return null;
    const file = path.join(extension, grammarEntry.path);
    return vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
  },
});

// The scopes of the token at `column` (0-based) of each line, as VS Code
// reads the file: lines cut at CR LF. The sample's bytes outside ASCII are
// letters, which no rule looks at: read as Latin-1 they keep their columns.
function tokenize(grammar, text) {
  let state = vsctm.INITIAL;
  return text.split('\r\n').map((line) => {
    const result = grammar.tokenizeLine(line, state);
    state = result.ruleStack;
    return { line, tokens: result.tokens };
  });
}
function scopesAt(lines, lineNumber, column) {
  const { tokens } = lines[lineNumber - 1];
  const token = tokens.find((t) => t.startIndex <= column && column < t.endIndex);
  return token ? token.scopes : [];
}

registry.loadGrammar(grammarEntry.scopeName).then((grammar) => {
  const sample = fs.readFileSync(path.join(root, 'examples/erreurs/HIS1.TXT')).toString('latin1');
  const lines = tokenize(grammar, sample);
  const places = [
    // [line, column (1-based), scope the token must have, scope it must not]
    [1, 1, 'punctuation.definition.heading.histo'],
    [1, 2, 'entity.name.section.address.histo'],
    [1, 4, 'punctuation.separator.comment.histo'],
    [1, 8, 'comment.line.header.histo'],
    [2, 1, 'meta.text.under-header.histo'],
    [3, 1, null, 'meta.call.histo'],
    [4, 1, 'keyword.control.call.histo'],
    [4, 3, 'string.unquoted.label.histo'],
    [4, 20, 'keyword.operator.call.histo'],
    [4, 21, 'constant.other.address.histo'],
    [6, 21, 'invalid.illegal.address.histo', 'constant.other.address.histo'],
    [11, 2, 'entity.name.section.address.histo'],
    [12, 1, 'meta.text.under-header.histo'],
    [14, 1, 'meta.text.under-header.histo'],
    [15, 2, 'invalid.illegal.address.histo', 'entity.name.section.address.histo'],
    [15, 7, 'comment.line.header.histo'],
    [16, 1, 'meta.text.under-header.histo'],
  ];
  for (const [line, column, want, not] of places) {
    const scopes = scopesAt(lines, line, column - 1);
    const where = `line ${line} column ${column} (${JSON.stringify(lines[line - 1].line)}): ${scopes.join(' ')}`;
    if (want) assert.ok(scopes.includes(want), `${where}, wanted ${want}`);
    if (not) assert.ok(!scopes.includes(not), `${where}, not wanted ${not}`);
  }
  // A call right under its header is text, not a call.
  const under = tokenize(grammar, '@5 / x\r\n#Pas un appel@2\r\n#Un appel@2\r\n');
  assert.ok(!scopesAt(under, 2, 0).includes('meta.call.histo'), scopesAt(under, 2, 0).join(' '));
  assert.ok(scopesAt(under, 3, 0).includes('keyword.control.call.histo'), scopesAt(under, 3, 0).join(' '));
  console.log('vscode grammar: ok');
}).catch((e) => {
  console.error(e);
  process.exit(1);
});
