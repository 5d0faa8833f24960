// The tests' second Ember+ consumer: node-emberplus's EmberClient, driven by
// the same lines as consumer.js (one command a line on standard input, one
// JSON answer a line on standard output), for what the tests ask of both.
// Usage: node consumer-node-emberplus.js HOST PORT
//
//   salvos                    the salvos node by its identifiers
//                             ("orvtolk/salvos"), which it then holds: its children
//   wait-salvo MS DESCRIPTION waits until that node has a child of that
//                             description (the salvo's name)
//   recall K                  the function "orvtolk/salvos/salvo-K/recall",
//                             invoked: its result
//   value PATH                the value of a parameter (a dotted path of numbers)
//   wait-live K MS VALUE      waits until "orvtolk/salvos/salvo-K/live" holds VALUE
//   quit
'use strict';
const { EmberClient } = require('node-emberplus');
const { serve } = require('./line-protocol');

const [host, port] = process.argv.slice(2);
const client = new EmberClient({ host, port: Number(port), timeoutValue: 3000 });
client.on('error', () => {});


async function waitFor(check, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (check()) return true;
        await new Promise((r) => setTimeout(r, 5));
    }
    return check();
}

// The library's ParameterAccess enum (it reads as its number) by name.
function accessName(access) {
    return ['none', 'read', 'write', 'readWrite'][Number(String(access))] || String(access);
}

let salvos; // the salvos node in the client's tree

async function salvosNode() {
    if (!salvos) salvos = await client.getElementByPathAsync('orvtolk/salvos');
    return salvos;
}

function salvoList() {
    return ((salvos && salvos.getChildren()) || []).map((c) => ({
        number: c.getNumber(),
        identifier: c.contents.identifier,
        description: c.contents.description,
        online: c.contents.isOnline !== false,
    }));
}

async function run(words) {
    const [cmd, ...args] = words;
    const nums = args.map(Number);
    switch (cmd) {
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
            const fn = await client.getElementByPathAsync(`orvtolk/salvos/salvo-${nums[0]}/recall`);
            const answer = await client.invokeFunctionAsync(fn, []);
            return { success: answer.success, result: (answer.result || []).map((a) => a.value) };
        }
        case 'value': {
            const p = await client.getElementByPathAsync(args[0]);
            return { value: p.contents.value, description: p.contents.description };
        }
        case 'wait-live': {
            const p = await client.getElementByPathAsync(`orvtolk/salvos/salvo-${nums[0]}/live`);
            const want = args[2] === 'true';
            const ok = await waitFor(() => p.contents.value === want, nums[1]);
            return { ok, value: p.contents.value, access: accessName(p.contents.access) };
        }
        case 'quit':
            await client.disconnectAsync();
            process.exit(0);
    }
    throw new Error('unknown command ' + cmd);
}

serve(async () => {
    await client.connectAsync();
    await client.getDirectoryAsync();
}, run);
