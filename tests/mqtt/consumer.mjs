// A consumer of the bus on the npm mqtt client: node consumer.mjs URL FILTER
// connects (MQTT 5), subscribes to FILTER at QoS 1 and writes each message
// it receives as one JSON line {"topic","payload","retain"} to standard
// output, "subscribed" once the broker has acknowledged the subscription.
import mqtt from 'mqtt';

const [url, filter] = process.argv.slice(2);
const client = mqtt.connect(url, { protocolVersion: 5, reconnectPeriod: 200, connectTimeout: 5000 });
client.on('message', (topic, payload, packet) => {
  process.stdout.write(`${JSON.stringify({ topic, payload: payload.toString(), retain: packet.retain })}\n`);
});
client.on('error', (e) => process.stderr.write(`${e.message}\n`));
client.on('connect', async () => {
  await client.subscribeAsync(filter, { qos: 1 });
  process.stdout.write('subscribed\n');
});
process.stdin.on('end', () => client.end(true, () => process.exit(0)));
process.stdin.resume();
