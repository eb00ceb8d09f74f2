# frozen_string_literal: true

require 'base64'
require 'openssl'
require 'securerandom'

module PuppetX
  module Cvclientcfg
    # The password as the library receives it, and the salted slow hash that
    # the applied record keeps of it: reading the record tells whether a
    # password is the one applied, never what it is. Both fleet engines write
    # and verify the same entries.
    module Secret
      # The tool's maximum for every password source.
      MAXIMUM_BYTES = 65_536
      SCRYPT = { 'n' => 16_384, 'r' => 8, 'p' => 1 }.freeze
      PBKDF2_ROUNDS = 600_000
      SALT_BYTES = 16
      HASH_BYTES = 32
      # What a record may ask one verification to cost; a record is trusted,
      # but a slip must not stall the run.
      SCRYPT_MEMORY = 64 * 1024 * 1024
      PBKDF2_MAXIMUM_ROUNDS = 10_000_000

      module_function

      # The password that a text gives, as the tool takes it from a password
      # file or pipe: exactly one final "\n" or "\r\n" removed. Bytes.
      def from_text(text)
        bytes = text.b
        return bytes[0...-2] if bytes.end_with?("\r\n")
        return bytes[0...-1] if bytes.end_with?("\n")
        bytes
      end

      # Why the tool would refuse the password (bytes), or nil.
      def problem(bytes)
        return 'the password is empty' if bytes.empty?
        return 'the password holds a NUL character' if bytes.include?("\0")
        return "the password is longer than #{MAXIMUM_BYTES} bytes" if bytes.bytesize > MAXIMUM_BYTES
        nil
      end

      # The record's entry for the password (bytes); nil for no password.
      def hash_entry(bytes)
        return nil if bytes.nil?
        salt = SecureRandom.random_bytes(SALT_BYTES)
        parameters = scrypt? ? SCRYPT.merge('kdf' => 'scrypt') : { 'kdf' => 'pbkdf2_sha256', 'rounds' => PBKDF2_ROUNDS }
        entry = { 'kdf' => parameters['kdf'], 'salt' => Base64.strict_encode64(salt),
                  'hash' => Base64.strict_encode64(derive(bytes, salt, parameters)) }
        entry.merge(parameters)
      end

      # Whether the password (bytes or nil) is the one the entry was made of.
      # An entry of a shape not known, or asking too much, matches nothing.
      def matches?(entry, bytes)
        return entry.nil? && bytes.nil? if entry.nil? || bytes.nil?
        return false unless entry.is_a?(Hash) && entry['salt'].is_a?(String) && entry['hash'].is_a?(String)
        expected = Base64.strict_decode64(entry['hash'])
        derived = derive(bytes, Base64.strict_decode64(entry['salt']), entry)
        expected.bytesize == HASH_BYTES && OpenSSL.fixed_length_secure_compare(derived, expected)
      rescue ArgumentError, OpenSSL::KDF::KDFError
        false
      end

      def scrypt?
        OpenSSL::KDF.respond_to?(:scrypt)
      end

      def derive(bytes, salt, parameters)
        case parameters['kdf']
        when 'scrypt'
          n, r, p = parameters.values_at('n', 'r', 'p')
          raise ArgumentError, 'scrypt parameters' unless [n, r, p].all? { |value| value.is_a?(Integer) && value.positive? }
          raise ArgumentError, 'scrypt cost' unless 128 * r * (n + p) <= SCRYPT_MEMORY
          OpenSSL::KDF.scrypt(bytes, salt: salt, N: n, r: r, p: p, length: HASH_BYTES)
        when 'pbkdf2_sha256'
          rounds = parameters['rounds']
          raise ArgumentError, 'pbkdf2 rounds' unless rounds.is_a?(Integer) && rounds.between?(1, PBKDF2_MAXIMUM_ROUNDS)
          OpenSSL::KDF.pbkdf2_hmac(bytes, salt: salt, iterations: rounds, length: HASH_BYTES, hash: 'sha256')
        else
          raise ArgumentError, 'unknown key derivation'
        end
      end
    end
  end
end
