// A real Ember+ consumer for the tests: emberplus-connection's EmberClient,
// driven one command a line on standard input, one JSON answer a line on
// standard output. Usage: node consumer.js HOST PORT
//
//   walk                      the tree: the root node, the matrix with its
//                             counts, labels and connections, the label nodes
//   connect|disconnect|absolute T [S ...]
//                             a matrix operation on target T
//   sources T                 the sources of target T as this consumer holds them
//   wait-sources T MS [S ...] waits until target T holds exactly those sources
//   gain N VALUE              writes input N's gain (1.3.N.1)
//   value PATH                the value of a parameter as this consumer holds it
//   wait-value PATH MS VALUE  waits until it holds VALUE
//   lookup PATH ...           looks each parameter up (getElementByPath)
//   unsubscribe PATH          unsubscribes from an element (1.1: the matrix)
//   refresh PATH              GetDirectory and Subscribe again on an element
//                             it holds, as a consumer refreshes its tree
//   salvos                    GetDirectory on the salvos node (1.7), which it
//                             then holds: its children
//   wait-salvo MS DESCRIPTION waits until the salvos node it holds has a child
//                             of that description (the salvo's name)
//   recall K                  the recall function of salvo K (1.7.K.1) from
//                             its node's directory, invoked: its result
//   wait-live K MS VALUE      waits until salvo K's "live" parameter (1.7.K.2,
//                             from its node's directory) holds VALUE
//   quit
//
// consumer-node-emberplus.js speaks the same lines through node-emberplus.
'use strict';
const { EmberClient } = require('emberplus-connection');
const { say, serve } = require('./line-protocol');

const [host, port] = process.argv.slice(2);
const client = new EmberClient(host, Number(port), 3000);
client.on('error', () => {});
client.on('disconnected', () => say({ event: 'disconnected' }));


let matrix; // the crosspoints matrix node in the client's tree
const nodes = {}; // path -> node

async function dir(node) {
    const req = await client.getDirectory(node);
    return req.response;
}

async function walk() {
    await dir(client.tree);
    const root = client.tree[1];
    const rootNode = await dir(root);
    const children = Object.values(rootNode.children || {});
    matrix = children.find((c) => c.contents.identifier === 'crosspoints');
    await dir(matrix);
    const labelsNode = children.find((c) => c.contents.identifier === 'labels');
    const labels = await dir(labelsNode);
    const side = async (identifier) => {
        const n = Object.values(labels.children).find((c) => c.contents.identifier === identifier);
        const d = await dir(n);
        const out = {};
        for (const p of Object.values(d.children || {})) out[p.number] = p.contents.value;
        return out;
    };
    const m = matrix.contents;
    const connections = {};
    for (const c of Object.values(m.connections || {})) connections[c.target] = c.sources || [];
    return {
        root: root.contents.identifier,
        children: children.map((c) => c.contents.identifier),
        matrix: {
            identifier: m.identifier,
            type: m.matrixType,
            addressing: m.addressingMode,
            targetCount: m.targetCount,
            sourceCount: m.sourceCount,
            labels: (m.labels || []).map((l) => l.basePath),
            targets: (m.targets || []).length,
            sources: (m.sources || []).length,
        },
        labelsPath: labelsNode.number !== undefined ? `1.${labelsNode.number}` : '',
        targets: await side('targets'),
        sources: await side('sources'),
        connections,
    };
}

function sourcesOf(t) {
    const c = matrix && matrix.contents.connections && matrix.contents.connections[t];
    return c && c.sources ? [...c.sources].sort((a, b) => a - b) : [];
}

function same(a, b) {
    return a.length === b.length && a.every((v, i) => v === b[i]);
}

async function waitFor(check, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (check()) return true;
        await new Promise((r) => setTimeout(r, 5));
    }
    return check();
}

async function parameter(path) {
    if (nodes[path]) return nodes[path];
    if (!client.tree[1]) await dir(client.tree);
    const p = await client.getElementByPath(path);
    nodes[path] = p;
    return p;
}

// The matrix for "1.1", otherwise the parameter at `path`.
async function element(path) {
    return path === '1.1' ? matrix : parameter(path);
}

let salvos; // the salvos node in the client's tree

async function salvosNode() {
    if (salvos) return salvos;
    if (!client.tree[1]) await dir(client.tree);
    const root = client.tree[1];
    if (!root.children) await dir(root);
    salvos = Object.values(root.children).find((c) => c.contents.identifier === 'salvos');
    await dir(salvos);
    return salvos;
}

const liveParameters = {}; // salvo number -> its "live" parameter

async function liveOf(k) {
    if (liveParameters[k]) return liveParameters[k];
    const node = (await salvosNode()).children[k];
    await dir(node);
    liveParameters[k] = Object.values(node.children || {}).find((c) => c.contents.identifier === 'live');
    return liveParameters[k];
}

function salvoList() {
    return Object.values((salvos && salvos.children) || {}).map((c) => ({
        number: c.number,
        identifier: c.contents.identifier,
        description: c.contents.description,
        online: c.contents.isOnline !== false,
    }));
}

async function run(words) {
    const [cmd, ...args] = words;
    const nums = args.map(Number);
    switch (cmd) {
        case 'walk':
            return walk();
        case 'connect':
        case 'disconnect':
        case 'absolute': {
            const op = { connect: 'matrixConnect', disconnect: 'matrixDisconnect', absolute: 'matrixSetConnection' }[cmd];
            const req = await client[op](matrix, nums[0], nums.slice(1));
            const answer = await req.response;
            const c = answer.contents.connections && answer.contents.connections[nums[0]];
            return { answered: true, disposition: c ? c.disposition : undefined, sources: sourcesOf(nums[0]) };
        }
        case 'sources':
            return { sources: sourcesOf(nums[0]) };
        case 'wait-sources': {
            const want = nums.slice(2).sort((a, b) => a - b);
            const ok = await waitFor(() => same(sourcesOf(nums[0]), want), nums[1]);
            return { ok, sources: sourcesOf(nums[0]) };
        }
        case 'gain': {
            const p = await parameter(`1.3.${nums[0]}.1`);
            const req = await client.setValue(p, nums[1]);
            const answer = await req.response;
            return { value: answer.contents.value };
        }
        case 'value': {
            const p = await parameter(args[0]);
            return { value: p.contents.value, description: p.contents.description };
        }
        case 'wait-value': {
            const p = await parameter(args[0]);
            const want = args[2] === 'true' ? true : args[2] === 'false' ? false : Number(args[2]);
            const ok = await waitFor(() => p.contents.value === want, nums[1]);
            return { ok, value: p.contents.value };
        }
        case 'lookup': {
            for (const path of args) await parameter(path);
            return { found: args.length };
        }
        case 'unsubscribe': {
            await client.unsubscribe(await element(args[0]));
            return { unsubscribed: args[0] };
        }
        case 'refresh': {
            const node = await element(args[0]);
            await (await client.getDirectory(node)).response;
            await client.subscribe(node);
            return { refreshed: args[0] };
        }
        case 'salvos':
            await salvosNode();
            return { salvos: salvoList() };
        case 'wait-salvo': {
            const description = args.slice(1).join(' ');
            const found = () => salvoList().find((s) => s.description === description);
            const ok = await waitFor(() => found() !== undefined, nums[0]);
            return { ok, ...(found() || {}), salvos: salvoList() };
        }
        case 'recall': {
            const node = (await salvosNode()).children[nums[0]];
            await dir(node);
            const fn = Object.values(node.children || {}).find((c) => c.contents.identifier === 'recall');
            const answer = await (await client.invoke(fn)).response;
            // Each value of the result comes as { type, value }.
            return { success: answer.success, result: (answer.result || []).map((r) => r.value) };
        }
        case 'invoke': {
            // The function at a path of numbers (1.8.3), found through its node.
            const numbers = args[0].split('.').map(Number);
            if (!client.tree[numbers[0]]) await dir(client.tree);
            let node = client.tree[numbers[0]];
            for (const n of numbers.slice(1, -1)) {
                if (!node.children || !Object.values(node.children).some((c) => c.number === n)) await dir(node);
                node = Object.values(node.children || {}).find((c) => c.number === n);
                if (!node) return { error: 'no element at ' + args[0] };
            }
            await dir(node);
            const fn = Object.values(node.children || {}).find((c) => c.number === numbers[numbers.length - 1]);
            if (!fn) return { error: 'no function at ' + args[0] };
            const answer = await (await client.invoke(fn)).response;
            return { success: answer.success, identifier: fn.contents.identifier, result: (answer.result || []).map((r) => r.value) };
        }
        case 'wait-live': {
            const p = await liveOf(nums[0]);
            const want = args[2] === 'true';
            const ok = await waitFor(() => p.contents.value === want, nums[1]);
            // The library's ParameterAccess: 'READ', 'READ_WRITE', ...
            return { ok, value: p.contents.value, access: String(p.contents.access).toLowerCase() };
        }
        case 'quit':
            await client.disconnect();
            process.exit(0);
    }
    throw new Error('unknown command ' + cmd);
}

serve(async () => {
    await client.connect();
}, run);
